#pragma once
// Holds the requests of a job on its worker until the test lets them go, so a
// test can act while a request is under way (press again, send, switch folder,
// close) and then let its answer come. Only a job's request (on a worker) is
// held: the thread that waits is the one that asked.
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <set>

#include "support/EndOfTest.h"

namespace vmtest {

class RequestGate {
  public:
    ~RequestGate() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_ > 0) EndOfTest::report("transport: a held request never released");
    }

    // From now on each request waits at pass() until it is released.
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    // Runs the event loop (a bounded poll) until `count` requests wait.
    [[nodiscard]] bool held(int count = 1) {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return waiting_ >= count;
            },
            30000);
    }
    // Lets the held request number `ticket` go on (0: the first one held).
    void let(int ticket) {
        std::lock_guard<std::mutex> lock(mutex_);
        let_.insert(ticket);
        woken_.notify_all();
    }
    // Lets every held request go on, and holds no more.
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        all_ = true;
        woken_.notify_all();
    }
    // Inside each request, on its thread.
    // A request on the GUI thread (a test calling an operation directly)
    // is never held: nothing could let it go.
    void pass() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!holding_) return;
        const int ticket = tickets_++;
        ++waiting_;
        woken_.wait(lock, [&] { return all_ || let_.count(ticket) > 0; });
        --waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool holding_ = false;
    bool all_ = false;   // every held request may go on
    int tickets_ = 0;    // held requests so far
    std::set<int> let_;  // those let go one by one
    int waiting_ = 0;    // held now
};

}  // namespace vmtest
