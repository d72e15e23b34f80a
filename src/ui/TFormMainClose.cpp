// Closing the main window while a request waits. The windows stay responsive
// during a request, so a close can arrive in the middle of a fetch or a send;
// saving then would miss what the operation still adds to the table (with
// GETDEL the service has already let go of those messages). The close waits
// until no request is under way and the operation that started the outermost
// one has returned, then runs as usual. Further close requests meanwhile are
// the same close, still waiting.
//
// Between two of its requests an operation runs no event loop, so the retry
// posted when a request ends is only seen once the operation has returned, or
// inside its next request, which is under way again. Code that spins the
// event loop by hand (processEvents) in the middle of an operation would let
// the close run there; nothing here does.
#include <QThread>
#include <QTimer>

#include "TFormMain.h"
#include "TransportSwitch.h"
#include "core/Texts.h"

namespace vm {
namespace {

// How soon a close looks again while the operation has a window of its own
// open (a modal loop deeper than where it started).
constexpr int kCloseRecheckMs = 50;

const std::string& ClosingText() {
    static const std::string text = jp("終了処理中：通信が終わるのを待っています");
    return text;
}

}  // namespace

// A body changed in the viewer is asked about before the close saves the
// table; 保存しないで終了 saves nothing, so it asks nothing.
bool TFormMain::closeSettlesBodyChange() {
    return !saveOnClose_ || settleBodyChange();
}

bool TFormMain::closeMustWait() {
    if (!closeWaiting_ && !transport_->busy()) return false;
    if (!closeWaiting_) {
        WriteLog("FormClose : waiting for the request under way");
        closeWaiting_ = true;
        transport_->whenIdle = [this] {
            QTimer::singleShot(0, this, &TFormMain::closeWhenRequestsEnd);
        };
    }
    setStatusText(ClosingText());
    return true;
}

void TFormMain::closeWhenRequestsEnd() {
    if (!closeWaiting_) return;
    setStatusText(ClosingText());
    // A request under way calls again when it ends.
    if (transport_->busy()) return;
    if (QThread::currentThread()->loopLevel() > transport_->startLevel()) {
        QTimer::singleShot(kCloseRecheckMs, this, &TFormMain::closeWhenRequestsEnd);
        return;
    }
    closeWaiting_ = false;
    transport_->whenIdle = nullptr;
    close();
}

}  // namespace vm
