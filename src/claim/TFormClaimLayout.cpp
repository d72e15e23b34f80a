// The claim window's widgets: eight read-only rows of the reported message,
// the two "不正" boxes, the comment and the two buttons.
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "TFormClaim.h"
#include "widgets/Named.h"

namespace vm {

// Must run before the constructor connects the buttons, since the widget pointers are null until
// then. Each widget has the window as parent, which deletes it.
void TFormClaim::buildWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    int row = 0;
    // Adds one caption and edit row and moves row on, so after a call row is the next free one,
    // not the one just filled.
    auto line = [&](const char* caption, const char* name, int span = 2) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        auto* edit = Named(new QLineEdit(this), name);
        edit->setReadOnly(true);
        // Read-only alone would still let the edit take the focus.
        edit->setEnabled(false);
        grid->addWidget(edit, row, 1, 1, span);
        ++row;
        return edit;
    };
    EditFromName = line("送信者", "EditFromName");
    EditTitle = line("表題", "EditTitle");
    EditFromDate = line("送信日", "EditFromDate");
    EditDate = line("確認日", "EditDate");
    EditHonbun = line("本文", "EditHonbun");
    EditToName = line("送信先", "EditToName");
    EditKankei = line("関係", "EditKankei", 1);
    CkKankei = Named(new QCheckBox(QStringLiteral("不正"), this), "CkKankei");
    // The span of 1 left column 2 free for the box. Six rows came before, so this line took row 6
    // and row is now 7; row - 1 puts the box beside its edit.
    grid->addWidget(CkKankei, row - 1, 2);
    EditShubetsu = line("種別", "EditShubetsu", 1);
    CkShubetsu = Named(new QCheckBox(QStringLiteral("不正"), this), "CkShubetsu");
    grid->addWidget(CkShubetsu, row - 1, 2);
    auto* comment = Named(new QLabel(QStringLiteral("コメント"), this), "LabelComment");
    comment->setStyleSheet(QStringLiteral("color: blue;"));
    grid->addWidget(comment, row, 0, Qt::AlignTop);
    MemoComment = Named(new QPlainTextEdit(this), "MemoComment");
    grid->addWidget(MemoComment, row, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    // row is still 8, the comment's row, so spare height goes to the comment.
    grid->setRowStretch(row, 1);
    layout->addLayout(grid, 1);

    auto* buttons = new QHBoxLayout;
    Button1 = Named(new QPushButton(QStringLiteral("クレーム報告実行"), this), "Button1");
    Button2 = Named(new QPushButton(QStringLiteral("キャンセル"), this), "Button2");
    // QDialog makes its push buttons auto-default; with that off, Enter does not set off a report
    // or a cancel.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
}

}  // namespace vm
