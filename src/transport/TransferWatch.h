#pragma once
// How CurlTransport watches a running exchange (internal to vm_transport):
// the stall time and the deadline, the user's 中止, the progress handed to the
// caller's sink on the transfer's thread, and the cause a failure is told by.
#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>

#include "protocol/HttpTransport.h"

namespace vm::curlwatch {

// Watches a running transfer: ends it when the user stops it or when no
// byte has moved either way for the stall time. A slow upload that keeps
// moving is never cut off. It also keeps what has moved for the progress the
// transfer's thread hands on.
struct Watch {
    std::stop_token stop;  // the user's 中止, when offered
    std::chrono::milliseconds stall{0};
    std::chrono::milliseconds deadline{0};
    curl_off_t moved = -1;
    std::chrono::steady_clock::time_point started, lastMove;
    bool deadlineHit = false;  // ended because the whole exchange took too long

    struct Counts {
        curl_off_t ulNow = 0, ulTotal = 0, dlNow = 0, dlTotal = 0;
    };
    std::mutex mutex;
    Counts counts;  // under mutex
    // The transfer's own thread hands progress on.
    std::function<void()> tick;

    Counts snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return counts;
    }
};

// libcurl's progress callback (CURLOPT_XFERINFOFUNCTION), `user` a Watch:
// non-zero ends the transfer.
int CheckProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                  curl_off_t ulnow);

// The direction that carries more bytes is the one worth showing.
TransferProgress Describe(const Watch::Counts& c);

// Hands the watch's counts to the caller's sink on the transfer's thread: only
// what changed, at most once per kReportGap, and the last counts at the end.
class ProgressReporter {
  public:
    static constexpr std::chrono::milliseconds kReportGap{100};

    ProgressReporter(Watch& watch, const ProgressSink& sink) : watch_(watch), sink_(sink) {}

    void tick() {
        const auto now = std::chrono::steady_clock::now();
        if (reported_ && now - lastReport_ < kReportGap) return;
        if (report(Describe(watch_.snapshot()))) lastReport_ = now;
    }
    // A transfer that completed has moved all there was, known or not.
    void finish(bool completed) {
        TransferProgress p = Describe(watch_.snapshot());
        if (completed && p.total < 0) p.total = p.moved;
        report(p);
    }

  private:
    bool report(const TransferProgress& p) {
        if (reported_ && p.direction == last_.direction && p.moved == last_.moved &&
            p.total == last_.total && p.requestSent == last_.requestSent)
            return false;
        reported_ = true;
        last_ = p;
        sink_(p);
        return true;
    }

    Watch& watch_;
    const ProgressSink& sink_;
    bool reported_ = false;
    TransferProgress last_;
    std::chrono::steady_clock::time_point lastReport_;
};

// What the user is told of a failed exchange. A connection attempt that
// times out could not connect; a transfer the watch ended (no byte moved for
// the stall time) is a silent one, as is a timeout once connected.
HttpResult::Failure Cause(CURLcode code);

}  // namespace vm::curlwatch
