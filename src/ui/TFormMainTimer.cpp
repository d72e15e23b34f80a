// The periodic fetch: Timer1 and its interval, the 停止 box and the fetch seam.
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <climits>

#include "TFormMain.h"
#include "core/TextRoutines.h"

namespace vm {

void TFormMain::EdIntervalChange() {
    long minutes = 0;
    if (!ParseInt(EdInterval->text().toStdString(), minutes)) minutes = 30;
    // A negative or zero interval gives no ticks; a huge one is held at the
    // longest a timer can wait instead of wrapping round to a short one.
    const long long ms = static_cast<long long>(minutes) * 60000LL;
    timer1IntervalMs_ = ms <= 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    setTimer1Enabled(timer1Enabled_);
}

void TFormMain::setTimer1Enabled(bool on) {
    timer1Enabled_ = on;
    // A QTimer with interval 0 would fire at every pass of the event loop.
    if (on && timer1IntervalMs_ > 0) {
        Timer1->start(timer1IntervalMs_);
    } else {
        Timer1->stop();
    }
}

void TFormMain::Timer1Timer() {
    setTimer1Enabled(false);
    if (CkStop->isChecked() || EdInterval->text() == QLatin1String("0")) return;
    // A tick while a fetch runs leaves the timer to that fetch.
    if (fetchRunning_) return;
    // Only such fetches tell of new messages on the desktop (the user who
    // pressed 最新取得 sees the result in the window), and none asks the
    // user anything: marked until the fetch ends.
    fetchByTimer_ = true;
    BtGetClick();
}

void TFormMain::CkStopClick() {
    setTimer1Enabled(!CkStop->isChecked());
    Timer1Timer();
}

void TFormMain::BtGetClick() {
    // A press (or tick) while a fetch runs starts no second one, and leaves
    // the timer to the fetch that runs.
    if (fetchRunning_) return;
    // A fetch the user starts first settles a changed body; a tick leaves
    // it pending, tied to its record.
    if (!fetchByTimer_ && !settleBodyChange()) {
        setTimer1Enabled(true);
        return;
    }
    fetchRunning_ = true;
    // Whatever the fetch did, the next tick comes one interval after its end.
    const auto ended = [this] {
        fetchRunning_ = false;
        fetchByTimer_ = false;
        setTimer1Enabled(true);
    };
    try {
        if (fetchHandler_)
            fetchHandler_(ended);
        else
            ended();
    } catch (...) {
        WriteLog("Error : BtGetClick");
        ended();
    }
}

}  // namespace vm
