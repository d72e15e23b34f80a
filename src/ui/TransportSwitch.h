#pragma once
// Forwards to the transport in use, so the client built on it never has to be
// rebuilt when a test swaps the transport. It also knows whether a request of
// the GUI thread is under way (those still nest while the windows stay
// responsive; a job's request is counted by the job runner), and closing the
// main window must wait until every one of them has ended.
#include <QThread>
#include <functional>

#include "protocol/HttpTransport.h"

namespace vm {

class TransportSwitch : public HttpTransport {
  public:
    HttpTransport* target = nullptr;
    HttpResult post(const HttpPost& request) override {
        const UnderWay mark(*this);
        return target->post(request);
    }
    HttpResult get(const std::string& url) override {
        const UnderWay mark(*this);
        return target->get(url);
    }
    HttpResult getWithProgress(const std::string& url, const ProgressSink& progress) override {
        const UnderWay mark(*this);
        return target->getWithProgress(url, progress);
    }
    // Every request is passed on as asked: a stream must stay a stream.
    HttpResult getInto(const std::string& url, const ContentSink& sink,
                       const ProgressSink& progress) override {
        const UnderWay mark(*this);
        return target->getInto(url, sink, progress);
    }

    // True while some request has not returned yet.
    bool busy() const { return underWay_ > 0; }
    // The event-loop level of the code that started the outermost request
    // (kept after it ends): the operation around that request is over only
    // once the thread is back at this level.
    int startLevel() const { return startLevel_; }
    // Called each time the last request under way has ended.
    std::function<void()> whenIdle;

  private:
    // Counts the requests of the thread that made the switch only: a job's
    // request on a worker is counted by the job runner.
    struct UnderWay {
        explicit UnderWay(TransportSwitch& s)
            : s_(s), counted_(QThread::currentThread() == s.owner_) {
            if (counted_ && s_.underWay_++ == 0)
                s_.startLevel_ = QThread::currentThread()->loopLevel();
        }
        ~UnderWay() {
            if (counted_ && --s_.underWay_ == 0 && s_.whenIdle) s_.whenIdle();
        }
        UnderWay(const UnderWay&) = delete;
        UnderWay& operator=(const UnderWay&) = delete;
        TransportSwitch& s_;
        bool counted_;
    };
    QThread* owner_ = QThread::currentThread();
    int underWay_ = 0;
    int startLevel_ = 0;
};

}  // namespace vm
