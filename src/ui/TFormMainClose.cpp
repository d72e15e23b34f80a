// Closing the main window while a request waits. The windows stay responsive
// during a request, so a close can arrive in the middle of a fetch or a send;
// saving then would miss what the operation still adds to the table (with
// GETDEL the service has already let go of those messages). The close waits
// until no request is under way and the operation that started the outermost
// one has returned, then runs as usual. Further close requests meanwhile are
// the same close, still waiting.
#include <QThread>
#include <QTimer>

#include "TFormMain.h"
#include "TransportSwitch.h"
#include "core/Texts.h"

namespace vm {
namespace {

// How often a waiting close looks again; short against a person's patience.
constexpr int kCloseCheckMs = 50;

const std::string& ClosingText() {
    static const std::string text = jp("終了処理中：通信が終わるのを待っています");
    return text;
}

}  // namespace

bool TFormMain::closeMustWait() {
    const bool waiting = closeWait_ && closeWait_->isActive();
    if (!waiting && !transport_->busy()) return false;
    if (!waiting) {
        WriteLog("FormClose : waiting for the request under way");
        if (!closeWait_) {
            closeWait_ = new QTimer(this);
            closeWait_->setInterval(kCloseCheckMs);
            connect(closeWait_, &QTimer::timeout, this, &TFormMain::closeWhenRequestsEnd);
        }
        closeWait_->start();
    }
    setStatusText(ClosingText());
    return true;
}

void TFormMain::closeWhenRequestsEnd() {
    // Inside a request's wait, or inside something the operation opened after
    // it, the operation has not returned yet.
    if (transport_->busy() || QThread::currentThread()->loopLevel() > transport_->startLevel()) {
        setStatusText(ClosingText());
        return;
    }
    closeWait_->stop();
    close();
}

}  // namespace vm
