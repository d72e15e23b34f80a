#pragma once
// Wraps a transport so an operation the user started can trust a self-signed
// server: an exchange that meets a certificate the system does not trust is
// handed to `ask` (the one place that may show the certificate to the user
// and pin its key); when `ask` returns true the exchange is made once more.
// Making it again is safe: an untrusted handshake ends before any byte of the
// request goes out, so the service has seen nothing of it. An exchange
// refused because a pinned host presented another key is handed to `warn`.
#include <functional>

#include "HttpTransport.h"

namespace vm {

class TrustAskingTransport : public HttpTransport {
  public:
    using Ask = std::function<bool(const PresentedCertificate&)>;
    using Warn = std::function<void(const HttpResult&)>;
    // `target` must outlive this transport.
    TrustAskingTransport(HttpTransport& target, Ask ask, Warn warn = {})
        : target_(target), ask_(std::move(ask)), warn_(std::move(warn)) {}

    HttpResult post(const HttpPost& request) override {
        return once([&] { return target_.post(request); });
    }
    HttpResult get(const std::string& url) override {
        return once([&] { return target_.get(url); });
    }
    HttpResult getWithProgress(const std::string& url, const ProgressSink& progress) override {
        return once([&] { return target_.getWithProgress(url, progress); });
    }
    HttpResult getInto(const std::string& url, const ContentSink& sink,
                       const ProgressSink& progress) override {
        return once([&] { return target_.getInto(url, sink, progress); });
    }

  private:
    template <typename Exchange>
    HttpResult once(const Exchange& exchange) {
        HttpResult r = exchange();
        if (r.failure == HttpResult::Failure::Untrusted && ask_ && ask_(r.certificate))
            r = exchange();
        if (r.failure == HttpResult::Failure::KeyChanged && warn_) warn_(r);
        return r;
    }

    HttpTransport& target_;
    Ask ask_;
    Warn warn_;
};

}  // namespace vm
