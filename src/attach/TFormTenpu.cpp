#include "TFormTenpu.h"

#include <QCloseEvent>

#include "ui/JpFonts.h"

namespace vm {

TFormTenpu::TFormTenpu(SettingsFactory settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("FormTenpu"));
    setWindowTitle(QStringLiteral("添付ファイル"));
    setFont(PGothicPx(12));
    RestoreGeometry(*this, settings_, settings::kTenpuGeometry, QRect(275, 78, 402, 332));
}

void TFormTenpu::closeEvent(QCloseEvent* e) {
    StoreGeometry(*this, settings_, settings::kTenpuGeometry);
    e->accept();
}

}  // namespace vm
