// The claim report from the main window: the tool button and the list's
// pop-up item open the claim window on the record of the row last shown.
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <cstdio>

#include "TFormMain.h"
#include "claim/TFormClaim.h"
#include "core/Texts.h"

namespace vm {

void TFormMain::connectClaimHandlers() {
    connect(BtClaim, &QToolButton::clicked, this, [this] { BtClaimClick(); });
    connect(PMenuFolder->findChild<QAction*>(QStringLiteral("N9")), &QAction::triggered, this,
            &TFormMain::N9Click);
}

void TFormMain::BtClaimClick() {
    int row = 0;
    if (!GetSelectedIndex(row) || !claim_) return;
    try {
        claim_->SetClaimRecord(row);
        // The report's result comes to the status bar when it has ended.
        claim_->exec();
    } catch (...) {
        char text[32];
        std::snprintf(text, sizeof text, "%d", row);
        static const std::string kError = jp("エラー:");
        setStatusText(kError + text);
    }
}

void TFormMain::N9Click() {
    BtClaimClick();
}

}  // namespace vm
