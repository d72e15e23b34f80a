#pragma once
// cpp-httplib's server with the connection limits a public port needs: a
// connection kept open for a bounded number of requests (keep-alive), idle
// between them for a few seconds at most, each request read within a
// deadline however slowly the bytes come, its head and body bounded in size
// (the library keeps whatever header lines come, and counts no chunked body
// against its limit); a bounded number of connections in all and per client
// address, where a newcomer from an address holding few takes the place of
// the oldest connection of the address holding the most, so a few addresses
// cannot lock others out; a worker thread per admitted connection, so
// stalled clients never hold up the others; and a budget for the request
// bodies all connections hold at once. With a certificate and key it serves
// TLS: the handshake is read like the head, within the request's deadline,
// on a connection already counted for its peer's address.
// Only the header of httplib.h is ours to use, so the request itself is still
// parsed by the library over our stream: through process_request and the
// override of process_and_close_socket, neither of them public, in the form
// of cpp-httplib 0.11.4 (service/CMakeLists.txt checks the version).
#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vm::service {

// What connections are counted by: an IPv4 address (also when written as
// IPv4-mapped IPv6), or the /64 network of an IPv6 address, since one
// client is commonly given a whole /64. Text that is no address stays as is.
std::string ClientKey(const std::string& address);

struct ConnectionLimits {
    int maxConnections = 256;
    int maxPerAddress = 96;
    // Reading a whole request, and separately writing its answer, must end
    // within this many seconds; each read or write also within ioSeconds.
    int deadlineSeconds = 30;
    int ioSeconds = 30;
    // The request line and headers together, and the body as it comes on the
    // wire (chunked framing included): reading stops beyond these.
    size_t maxHeadBytes = 64 * 1024;
    size_t maxBodyBytes = 32u * 1024 * 1024;
    // What the bodies of all requests read at once may hold, beyond the
    // first kFreeBodyBytes of each (see BodyBudget); at least maxBodyBytes,
    // so any request the limit allows can have its turn.
    size_t bodyBudgetBytes = 256u * 1024 * 1024;
    // A connection kept open after an answer waits this long at most for
    // the next request's first byte, and serves this many requests at most.
    // Idle, it still counts against both connection limits, so whoever
    // holds idle connections is crowded out like any other holder.
    int keepAliveSeconds = 5;
    int maxRequestsPerConnection = 32;
};

// The first bytes of every body need no share of the budget, so the small
// requests (sign-ins, fetches, confirmations) never wait behind uploads;
// the connection limit bounds what they hold.
constexpr size_t kFreeBodyBytes = 64 * 1024;

// Bytes the request bodies being read may hold in all. A body whose length
// is known takes its share before it is read, waiting for it within its
// request's deadline while holding none, so waiting requests cannot block
// each other; a chunked body takes its share as it comes and is refused
// when none is free (it holds some, so waiting could lock every holder).
class BodyBudget {
  public:
    explicit BodyBudget(size_t total) : total_(total) {}
    // Takes `n` bytes, waiting for them until `until`; false when they were
    // not free by then, or the service stops.
    bool take(size_t n, std::chrono::steady_clock::time_point until);
    void give(size_t n);
    // Ends every wait, and every later take fails.
    void stop();
    // For tests: bytes taken, and requests waiting for a share.
    size_t held();
    int waiting();
    size_t total() const { return total_; }

  private:
    const size_t total_;
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t held_ = 0;
    int waiting_ = 0;
    bool stopping_ = false;
};

// Worker threads made as connections arrive, up to a maximum; a connection
// beyond it waits in the queue. Threads stay until shutdown.
class ElasticPool : public httplib::TaskQueue {
  public:
    explicit ElasticPool(size_t maxThreads) : maxThreads_(maxThreads) {}
    ~ElasticPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    void work();

    const size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> jobs_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

class GuardedServer : public httplib::Server {
  public:
    explicit GuardedServer(ConnectionLimits limits);
    // Serves TLS with the certificate (chain) and key of these PEM files,
    // from then on; false (with `problem` set) when they cannot be used.
    bool useTls(const std::string& certFile, const std::string& keyFile, std::string& problem);
    bool servesTls() const { return tls_ != nullptr; }
    // After binding: the library listens with a backlog of 5, so a burst of
    // connections has the kernel drop SYNs and clients wait a second to retry.
    void widenBacklog();
    // Also ends the exchanges in progress, so stopping never waits for a
    // slow client's deadline.
    void stopServing();
    // True while a handler runs for a request whose body went beyond
    // maxBodyBytes (on the thread serving it).
    static bool BodyTooLarge();
    // True while a handler runs for a request whose body found no share of
    // the budget before its deadline (on the thread serving it).
    static bool BodyBudgetFull();
    BodyBudget& bodyBudget() { return budget_; }

  private:
    bool process_and_close_socket(socket_t sock) override;
    // False when the connection is over a limit; it is then not counted.
    bool admit(socket_t sock, const std::string& address);
    // The service is full: closes the oldest connection of the key holding
    // the most, when that is more than `newcomer` would hold.
    bool evictFor(const std::string& newcomer);
    void forget(socket_t sock);
    void release(socket_t sock);

    struct Open {
        std::string key;
        unsigned long long seq;
    };
    const ConnectionLimits limits_;
    BodyBudget budget_;
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> tls_{nullptr, SSL_CTX_free};
    std::mutex mutex_;
    bool stopping_ = false;
    unsigned long long admitted_ = 0;
    std::map<socket_t, Open> open_;
    // Per key, its open connections, oldest first.
    std::map<std::string, std::set<std::pair<unsigned long long, socket_t>>> byKey_;
};

}  // namespace vm::service
