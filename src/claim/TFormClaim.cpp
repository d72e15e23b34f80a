// Creation and closing of the claim window and its two buttons.
#include "TFormClaim.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "widgets/JpFonts.h"

namespace vm {

TFormClaim::TFormClaim(SettingsFactory settings, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("FormClaim"));
    setWindowTitle(QStringLiteral("クレーム報告"));
    setFont(PGothicPx(12));
    buildWindow();
    connect(Button1, &QPushButton::clicked, this, &TFormClaim::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormClaim::Button2Click);
    RestoreGeometry(*this, settings_, settings::kClaimGeometry, QRect(208, 101, 251, 279));
    // A dialog border: the size is the stored one, and the user cannot change it.
    setFixedSize(size());
}

void TFormClaim::Button1Click() {
    if (!CkKankei->isChecked() && !CkShubetsu->isChecked()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), QStringLiteral("不正指定　未チェック"),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ClaimWarning"));
        box.exec();
        return;
    }
    done(QDialog::Accepted);
    reportAsJob();
}

void TFormClaim::Button2Click() {
    done(QDialog::Rejected);
}

// Every way out of the window (the buttons, the title bar, Escape) ends here.
void TFormClaim::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFormClaim::FormClose() {
    StoreGeometry(*this, settings_, settings::kClaimGeometry);
}

}  // namespace vm
