#include "TFormMessage.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "JpFonts.h"
#include "QtCp932.h"

namespace vm {

TFormMessage::TFormMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("FormMessage"));
    setWindowTitle(QStringLiteral("検索実行中"));
    setFont(PGothicPx(12));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 160));
    setPalette(p);

    LabelMessage = new QLabel(QStringLiteral("しばらく お待ち下さい.．．．．．．"), this);
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    QFont f = PGothicPt(12);
    f.setBold(true);
    LabelMessage->setFont(f);
    LabelMessage->setStyleSheet(QStringLiteral("color: blue;"));
    LabelMessage->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelMessage);
    setFixedSize(320, 90);
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormMessage::showWait(const std::string& captionCp932) {
    setWindowTitle(FromCp932(captionCp932));
    show();
    raise();
    // No processEvents here: the request's own wait paints the popup, and an
    // event run here, between two requests of one operation, could be a
    // waiting close that must not save before the operation has ended.
}

void TFormMessage::closeWait() {
    hide();
}

}  // namespace vm
