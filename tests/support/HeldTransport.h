#pragma once
// Another transport (the real one, say) whose requests a test can hold on a
// job's worker and then let go (see RequestGate).
#include "protocol/HttpTransport.h"
#include "support/RequestGate.h"

namespace vmtest {

class HeldTransport : public vm::HttpTransport {
  public:
    explicit HeldTransport(vm::HttpTransport& inner) : inner_(inner) {}
    RequestGate gate;

    vm::HttpResult post(const vm::HttpPost& request) override {
        gate.pass();
        return inner_.post(request);
    }
    vm::HttpResult get(const std::string& url) override {
        gate.pass();
        return inner_.get(url);
    }
    vm::HttpResult getWithProgress(const std::string& url,
                                   const vm::ProgressSink& progress) override {
        gate.pass();
        return inner_.getWithProgress(url, progress);
    }
    vm::HttpResult getInto(const std::string& url, const ContentSink& sink,
                           const vm::ProgressSink& progress) override {
        gate.pass();
        return inner_.getInto(url, sink, progress);
    }

  private:
    vm::HttpTransport& inner_;
};

}  // namespace vmtest
