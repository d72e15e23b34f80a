#pragma once
// A transport that records every request and answers from a script, for
// testing operations without a network. A scripted answer still unasked
// when it ends is reported to EndOfTest. It can also hold a job's requests
// until the test lets their answers go (hold, held, release; RequestGate).
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/Texts.h"
#include "protocol/HttpTransport.h"
#include "support/EndOfTest.h"
#include "support/RequestGate.h"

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

    // Holding requests until the test lets them go (see RequestGate).
    void hold() { gate_.hold(); }
    [[nodiscard]] bool held(int count = 1) { return gate_.held(count); }
    void let(int ticket) { gate_.let(ticket); }
    void release() { gate_.release(); }

  private:
    vm::HttpResult next(Call call) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls.push_back(std::move(call));
        }
        gate_.pass();
        if (during) during();
        std::lock_guard<std::mutex> lock(mutex_);
        if (replies.empty()) return vm::HttpResult{false, 0, {}, "no scripted answer"};
        vm::HttpResult r = replies.front();
        replies.pop_front();
        return r;
    }

    // Requests may come from jobs' workers.
    std::mutex mutex_;
    RequestGate gate_;
};

}  // namespace vmtest
