// The viewer: showing a list row's record, the first-display stamp, the
// editing of a stored body, and the wiring of the reading handlers.
#include <QEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>

#include "TFormMain.h"
#include "attach/TFormTenpu.h"
#include "core/Record.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "mail/QtCp932.h"
#include "mail/SetToName.h"

namespace vm {

namespace {

// A stored body (CP932, CR LF line breaks) as the editor holds it, and back.
QString BodyForEditor(const std::string& honbun) {
    QString text = FromCp932(honbun);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::string BodyFromEditor(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return ToCp932(text);
}

// Hands key events of one widget to a handler without subclassing it.
class KeyWatch : public QObject {
  public:
    using Handler = std::function<void(QEvent*)>;
    KeyWatch(QObject* watched, Handler handler) : QObject(watched), handler_(std::move(handler)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        handler_(e);
        return false;
    }

  private:
    Handler handler_;
};

// A released key, once per press (auto-repeat releases do not count).
int ReleasedKey(QEvent* e) {
    if (e->type() != QEvent::KeyRelease) return 0;
    auto* k = static_cast<QKeyEvent*>(e);
    return k->isAutoRepeat() ? 0 : k->key();
}

bool MovesFocus(QEvent* e) {
    const auto* k = static_cast<QKeyEvent*>(e);
    return (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
           !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

}  // namespace

void TFormMain::connectReadingHandlers() {
    connect(LViewData, &QTreeView::clicked, this, [this] { LViewDataClick(); });
    connect(LViewData->header(), &QHeaderView::sectionClicked, this,
            &TFormMain::LViewDataColumnClick);
    new KeyWatch(LViewData, [this](QEvent* e) {
        if (int key = ReleasedKey(e)) LViewDataKeyUp(key);
    });
    connect(BtSakujo, &QToolButton::clicked, this, &TFormMain::BtSakujoClick);
    connect(PMenuFolder->findChild<QAction*>(QStringLiteral("N3")), &QAction::triggered, this,
            &TFormMain::BtSakujoClick);
    for (int tag = 1; tag <= 5; ++tag) {
        QAction* a = PMenuFolder->findChild<QAction*>(QStringLiteral("PMenuJushin%1").arg(tag));
        connect(a, &QAction::triggered, this,
                [this, a] { PMenuJushinClick(a->data().toInt(), ToCp932(a->text())); });
    }
    connect(ListV, &QTreeWidget::itemClicked, this, [this] { ListVClick(); });
    new KeyWatch(ListV, [this](QEvent* e) {
        if (ReleasedKey(e)) ListVClick();
    });
    new KeyWatch(MemoHonbun, [this](QEvent* e) {
        // Text typed through an input method arrives without key presses;
        // Tab only moves the focus on.
        const bool typed = (e->type() == QEvent::KeyPress && !MovesFocus(e)) ||
                           (e->type() == QEvent::InputMethod &&
                            !static_cast<QInputMethodEvent*>(e)->commitString().isEmpty());
        if (typed) MemoRichKeyDown();
    });
    connect(U1, &QAction::triggered, this, &TFormMain::U1Click);
    connect(BtTenpu, &QPushButton::clicked, this, &TFormMain::BtTenpuClick);
}

void TFormMain::LViewDataClick() {
    const int row = firstSelectedListRow();
    if (row < 0) return;
    currentRow_ = row;
    if (HyoujiMessage(row)) store_.CountKensuu();
    EnableButtons(true);
}

bool TFormMain::HyoujiMessage(int listRow, std::string* error) {
    static const std::string kError = jp("エラー(HyoujiMessage)");
    // Whatever was typed belongs to the message shown so far.
    endPendingEdit();
    try {
        long r = -1;
        if (listRow < 0 || listRow >= listModel_->rowCount() ||
            !ParseInt(listModel_->cell(listRow, kColIndex), r) || r < 0 ||
            r >= store_.MasterCount()) {
            if (error) *error = kError;
            return false;
        }
        const int row = int(r);
        {
            const RecordView rec = store_.at(row);
            LabelFromID->setText(FromCp932(rec[slot::FromName]));
            LabelTitle->setText(FromCp932(rec[slot::Title]));
            LabelFromDate->setText(FromCp932(rec[slot::FromDate]));
            LabelUptime->setText(FromCp932(rec[slot::Kakuninbi]));
            LabelFolder->setText(FromCp932(rec[slot::Folder]));
            LabelCC->setText(FromCp932(rec[slot::CC]));
            LabelBcc->setText(FromCp932(rec[slot::BCC]));
            std::string toName;
            SetToName(std::string(rec[slot::ToName]), std::string(rec[slot::ToList]), toName);
            LabelToName->setText(FromCp932(toName));
            MemoHonbun->setPlainText(BodyForEditor(UnescapeField(rec[slot::Honbun])));
        }
        shownRecord_ = row;

        // Only the root and the inbox node stamp a message as read; with no
        // node selected the list shows every folder, as under the root. The
        // confirmation may wait on the network while windows keep working (a
        // fetch may grow the table), so the record is looked up again after.
        const bool asRoot = TreeV->selectedItems().isEmpty() || treeNodeSelected(kRoot);
        const bool stamped =
            (asRoot || treeNodeSelected(kInbox)) && store_.SetKakuninbi(row, currentRow_);
        const RecordView rec = store_.at(row);
        if (stamped) {
            // The viewer and the list row show the record as it is now, as
            // the counts do: read, and in 既読.
            LabelUptime->setText(FromCp932(rec[slot::Kakuninbi]));
            LabelFolder->setText(FromCp932(rec[slot::Folder]));
            if (currentRow_ != listRow) listModel_->refreshRow(listRow);
            listModel_->refreshRow(currentRow_);
        }

        BtTenpu->setVisible(false);
        if (!rec[slot::Tenpu].empty() && tenpu_ && tenpu_->ShowTenpu(row))
            BtTenpu->setVisible(true);
        return stamped;
    } catch (...) {
        if (error) *error = kError;
        return false;
    }
}

void TFormMain::ClearViewer() {
    for (QLabel* l : {LabelFromID, LabelTitle, LabelFromDate, LabelUptime, LabelToName, LabelFolder,
                      LabelCC, LabelBcc})
        l->clear();
    EnableButtons(false);
}

void TFormMain::EnableButtons(bool on) {
    for (QToolButton* b : {BtAll, BtHenshin, BtSakujo, BtClaim}) b->setEnabled(on);
}

void TFormMain::MemoRichKeyDown() {
    editRow_ = currentRow_;
    editRecord_ = shownRecord_;
}

void TFormMain::endPendingEdit() {
    editRow_ = -1;
    editRecord_ = -1;
}

void TFormMain::U1Click() {
    static const std::string kDone = jp("本文変更完了");
    // A key pressed while the search hid the shown row leaves no list row
    // but still a record to store into.
    if (editRow_ == -1 && editRecord_ == -1) return;
    const int record = editRecord_;
    endPendingEdit();
    // The text is stored into the record it was typed for, wherever that
    // record's row is in the list now.
    if (record < 0 || record >= store_.MasterCount()) return;
    store_.setSlot(record, slot::Honbun, BodyFromEditor(MemoHonbun->toPlainText()));
    const std::vector<int>& rows = listModel_->recordRows();
    for (int i = 0; i < int(rows.size()); ++i)
        if (rows[i] == record) listModel_->refreshRow(i);
    setStatusText(kDone);
}

void TFormMain::E1Click() {
    MemoHonbun->clear();
}

void TFormMain::BtTenpuClick() {
    if (tenpu_) tenpu_->showViewing();
}

}  // namespace vm
