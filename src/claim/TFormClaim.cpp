#include "TFormClaim.h"

#include <QCloseEvent>

#include "ui/JpFonts.h"

namespace vm {

TFormClaim::TFormClaim(SettingsFactory settings, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("FormClaim"));
    setWindowTitle(QStringLiteral("クレーム報告"));
    setFont(PGothicPx(12));
    RestoreGeometry(*this, settings_, settings::kClaimGeometry, QRect(208, 101, 251, 279));
}

void TFormClaim::closeEvent(QCloseEvent* e) {
    StoreGeometry(*this, settings_, settings::kClaimGeometry);
    e->accept();
}

}  // namespace vm
