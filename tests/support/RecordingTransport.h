#pragma once
// A transport that records every request and answers from a script, for
// testing operations without a network. A scripted answer still unasked
// when it ends is reported to EndOfTest. It can also hold requests until the
// test lets their answers go (hold, held, release), so a test can act while
// a job's request is under way; only a job's request (on a worker) may be
// held, since the thread that waits is the one that asked.
#include <QTest>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/Texts.h"
#include "protocol/HttpTransport.h"
#include "support/EndOfTest.h"

namespace vmtest {

// The status SendHTTP gives for a scripted failure (fail()) of a request to
// `host`: the description's "接続エラー", the host and a cause it cannot name.
inline std::string FailedExchangeText(const std::string& host) {
    return vm::texts().setsuzokuError + " : " + host + vm::jp(" と通信できません");
}

class RecordingTransport : public vm::HttpTransport {
  public:
    struct Call {
        bool isGet = false;
        std::string url;    // the GET address, or the POST's url
        vm::HttpPost post;  // empty for a GET
    };

    RecordingTransport() = default;
    ~RecordingTransport() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_ > 0) EndOfTest::report("transport: a held request never released");
        }
        if (!replies.empty())
            EndOfTest::report("transport: " + std::to_string(replies.size()) +
                              " scripted answer(s) never asked for, after " +
                              std::to_string(calls.size()) + " request(s)");
    }
    RecordingTransport(const RecordingTransport&) = delete;
    RecordingTransport& operator=(const RecordingTransport&) = delete;

    std::vector<Call> calls;
    // Answers handed out in order; once used up, every call fails.
    std::deque<vm::HttpResult> replies;
    // Runs inside each call, after it is recorded (e.g. to look at a popup).
    std::function<void()> during;

    // A 2xx answer with these bytes.
    void answer(const std::string& bytes) {
        replies.push_back(vm::HttpResult{true, 200, bytes, {}});
    }
    // "x" TAB status, CR LF, body: the service's answer layout.
    void answerService(const std::string& status, const std::string& body) {
        answer("x\t" + status + "\r\n" + body);
    }
    // True once every scripted answer has been asked for: a leftover answer
    // means the code made fewer requests than the test expects.
    bool allRepliesUsed() const { return replies.empty(); }

    void fail(long httpStatus = 0) {
        replies.push_back(vm::HttpResult{false, httpStatus, {}, "scripted failure"});
    }

    vm::HttpResult post(const vm::HttpPost& request) override {
        return next(Call{false, request.url, request});
    }
    vm::HttpResult get(const std::string& url) override { return next(Call{true, url, {}}); }

    // From now on each request waits, once recorded, until it is released.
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
    // Lets the `count` oldest held requests take their answers, in the order
    // they came; later requests are no longer held once `holding` is false.
    void release(int count = 1, bool holding = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ += count;
        holding_ = holding;
        woken_.notify_all();
    }

  private:
    vm::HttpResult next(Call call) {
        std::unique_lock<std::mutex> lock(mutex_);
        calls.push_back(std::move(call));
        if (holding_) {
            const int ticket = tickets_++;
            ++waiting_;
            woken_.wait(lock, [&] { return released_ > ticket; });
            --waiting_;
        }
        if (during) {
            lock.unlock();
            during();
            lock.lock();
        }
        if (replies.empty()) return vm::HttpResult{false, 0, {}, "no scripted answer"};
        vm::HttpResult r = replies.front();
        replies.pop_front();
        return r;
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    bool holding_ = false;
    int tickets_ = 0;   // held requests so far
    int released_ = 0;  // of them, let go
    int waiting_ = 0;   // held now
};

}  // namespace vmtest
