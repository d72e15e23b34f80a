#pragma once
// The HTTP face of the service: the programs under /bn/ on one listening
// socket, with the request limits of ServiceConfig.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ServiceConfig.h"
#include "SignInGuard.h"
#include "SlidingWindow.h"

namespace vm::service {

class BodyBudget;
class GuardedServer;

class HttpService {
  public:
    explicit HttpService(ServiceConfig config);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Creates the database when needed and binds; port 0 picks a free port.
    // False (and a log line) when the address cannot be bound.
    bool bind();
    int port() const { return port_; }
    // The host name sites must carry to be served here.
    const std::string& ownHost() const { return config_.ownHost; }

    // Serves on the calling thread until stop().
    bool run();
    // bind() (unless done) and run() on a thread of its own; returns once
    // requests are taken.
    bool start();
    void stop();

    // This process's password checks, for tests to set its clock and waits.
    SignInGuard& signInGuard() { return signIn_; }
    // What the request bodies being read hold, for tests.
    BodyBudget& bodyBudget();

  private:
    void installRoutes();
    void purgeIfDue();

    ServiceConfig config_;
    std::unique_ptr<GuardedServer> server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<long long> lastPurge_{0};
    SlidingWindow claims_;
    SignInGuard signIn_;
    SlidingWindow confirmations_;
};

}  // namespace vm::service
