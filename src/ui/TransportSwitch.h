#pragma once
// Forwards to the transport in use, so the client built on it never has to be
// rebuilt when a test swaps the transport.
#include "protocol/HttpTransport.h"

namespace vm {

class TransportSwitch : public HttpTransport {
  public:
    HttpTransport* target = nullptr;
    HttpResult post(const HttpPost& request) override { return target->post(request); }
    HttpResult get(const std::string& url) override { return target->get(url); }
    HttpResult getWithProgress(const std::string& url, const ProgressSink& progress) override {
        return target->getWithProgress(url, progress);
    }
    // Every request is passed on as asked: a stream must stay a stream.
    HttpResult getInto(const std::string& url, const ContentSink& sink,
                       const ProgressSink& progress) override {
        return target->getInto(url, sink, progress);
    }
};

}  // namespace vm
