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
};

}  // namespace vm
