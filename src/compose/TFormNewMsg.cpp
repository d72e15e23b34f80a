#include "TFormNewMsg.h"

#include <QCloseEvent>

#include "ui/JpFonts.h"

namespace vm {

TFormNewMsg::TFormNewMsg(SettingsFactory settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("FormNewMsg"));
    setWindowTitle(QStringLiteral("新規メッセージ作成"));
    setFont(PGothicPx(12));
    RestoreGeometry(*this, settings_, settings::kNewMsgGeometry, QRect(188, 130, 514, 365));
}

void TFormNewMsg::closeEvent(QCloseEvent* e) {
    StoreGeometry(*this, settings_, settings::kNewMsgGeometry);
    e->accept();
}

}  // namespace vm
