#pragma once
// The flush of the outbox (store/Outbox.h): once the service answers again,
// every waiting message is sent, oldest first, one SENDWIN at a time, each
// under the stamp it was queued with, so a repeat after a lost answer is
// recognised by the service and the message arrives once. An accepted one
// moves to 送信箱; one the service refuses stays in 送信待ち with the
// service's reason; a request that got no answer (no connection, an answer
// lost, 中止) ends the flush and leaves it and the rest waiting for the next.
#include <functional>
#include <memory>
#include <string>

#include "protocol/Connection.h"
#include "protocol/ServiceClient.h"
#include "store/Outbox.h"

namespace vm {

class OutboxFlush {
  public:
    // How each send runs: `work` (which touches only its own copies) off
    // the caller's thread, then `then` back on it, as JobRunner::run does.
    // The default runs both at once.
    using Runner =
        std::function<void(const std::function<void()>& work, const std::function<void()>& then)>;

    struct Result {
        int sent = 0;
        int refused = 0;
        std::string lastReason;  // the service's reason for the last refused one
        // Why the flush ended before the queue was empty (no answer); empty
        // when every waiting message was settled.
        std::string stoppedBy;
        // An outcome of the flush could not be journalled (the status bar
        // says so; the message goes out once again at most, recognised).
        bool notJournalled = false;
    };
    using Done = std::function<void(const Result&)>;

    // Both must outlive this object.
    OutboxFlush(ServiceClient& client, MasterStore& store);
    void setRunner(Runner run) { runner_ = std::move(run); }
    // Asked before each next send: false ends the flush there (the window
    // is closing). Not set: always true.
    void setGoOn(std::function<bool()> goOn) { goOn_ = std::move(goOn); }

    // Starts a flush for `account` (copied) unless one runs: false then,
    // and nothing starts. `done` gets the result once it has ended (at
    // once with nothing sent when nothing waits).
    bool Flush(const Connection& account, Done done);
    bool running() const { return running_; }

  private:
    struct Run;
    void next(const std::shared_ptr<Run>& run);
    void settle(const std::shared_ptr<Run>& run);
    void end(const std::shared_ptr<Run>& run);

    ServiceClient& client_;
    MasterStore& store_;
    Outbox outbox_;
    Runner runner_;
    std::function<bool()> goOn_;
    bool running_ = false;
};

}  // namespace vm
