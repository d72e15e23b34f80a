/*
 * Builds a small version dialog of fixed size: the icon beside the title, edition and version
 * lines, with an OK button below. The constructor lays everything out and centres it on the
 * primary screen, while the version text is filled in at each show.
 */
#include "TFormVersion.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Images.h"
#include "widgets/JpFonts.h"

namespace vm {

TFormVersion::TFormVersion(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormVersion"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setWindowIcon(AppIcon());
    setFont(PGothicPx(12));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(AppIcon().pixmap(32, 32));
    auto* title =
        new QLabel(QStringLiteral("Velmoraメッセージ for Debian / Linux デスクトップ"), this);
    title->setObjectName(QStringLiteral("LabelTitle"));
    title->setStyleSheet(QStringLiteral("color: purple; font-weight: bold;"));
    auto* edition = new QLabel(QStringLiteral("オープンソース版"), this);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(edition);
    text->addWidget(LabelVersion);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // Taken after the layout is filled, with the larger value in each direction: a hint of 420 x
    // 120 gives 420 x 140. LabelVersion is still empty at this point, so a longer version text
    // does not widen the window.
    setFixedSize(sizeHint().expandedTo(QSize(300, 140)));
    // rect() already has the fixed size here, so subtracting its centre gives the top left corner.
    // Without a screen the dialog is not moved.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormVersion::showEvent(QShowEvent* e) {
    LabelVersion->setText(QStringLiteral("(Ver 0.90)"));
    QDialog::showEvent(e);
}

}  // namespace vm
