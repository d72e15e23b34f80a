#include "GuardedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "DeadlineStream.h"
#include "PipeSignalHeld.h"
#include "ServiceLog.h"

namespace vm::service {
namespace {

// While a request is served: the connection stays open after its answer
// unless the library or the request decides otherwise.
thread_local bool tKeepsConnection = false;

// Threads beyond the connection limit, so a refused connection is closed at
// once instead of waiting in the queue for a slot.
constexpr size_t kSpareWorkers = 8;
constexpr int kBacklog = 256;

}  // namespace

std::string ClientKey(const std::string& address) {
    in6_addr v6{};
    if (address.find(':') == std::string::npos || ::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    char text[INET6_ADDRSTRLEN] = "";
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        return text;
    }
    std::memset(&v6.s6_addr[8], 0, 8);
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

bool BodyBudget::take(size_t n, std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    const bool free = freed_.wait_until(lock, until, [&] {
        return stopping_ || total_ - held_ >= n;
    }) && !stopping_;
    --waiting_;
    if (free) held_ += n;
    return free;
}

void BodyBudget::give(size_t n) {
    if (n == 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= n;
    }
    freed_.notify_all();
}

void BodyBudget::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_all();
}

size_t BodyBudget::held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

int BodyBudget::waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

ElasticPool::~ElasticPool() {
    shutdown();
}

void ElasticPool::enqueue(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(fn));
    // Idle threads may not have woken for earlier jobs yet, so compare with
    // all the jobs waiting.
    if (jobs_.size() > idle_ && threads_.size() < maxThreads_)
        threads_.emplace_back([this] { work(); });
    else
        wake_.notify_one();
}

void ElasticPool::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
}

void ElasticPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // stopping, and nothing left to close
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

GuardedServer::GuardedServer(ConnectionLimits limits)
    : limits_(limits), budget_(std::max(limits.bodyBudgetBytes, limits.maxBodyBytes)) {
    const size_t workers = static_cast<size_t>(limits_.maxConnections) + kSpareWorkers;
    new_task_queue = [workers] { return new ElasticPool(workers); };
    set_read_timeout(limits_.ioSeconds, 0);
    set_write_timeout(limits_.ioSeconds, 0);
    // What the library tells clients in its Keep-Alive header; the loop in
    // process_and_close_socket keeps to them.
    set_keep_alive_max_count(static_cast<size_t>(std::max(1, limits_.maxRequestsPerConnection)));
    set_keep_alive_timeout(limits_.keepAliveSeconds);
    // An HTTP/1.0 client keeps a connection only when the answer says so, and
    // the library answers with a Keep-Alive header alone: said here for a
    // request that asked, read whole, when it is not the connection's last.
    // (A request that did not ask is answered "Connection: close".)
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (tKeepsConnection && !BodyTooLargeMark() && !BudgetFullMark())
            res.set_header("Connection", "Keep-Alive");
    });
}

void GuardedServer::widenBacklog() {
    socket_t s = svr_sock_;
    if (s != INVALID_SOCKET) ::listen(s, kBacklog);
}

bool GuardedServer::admit(socket_t sock, const std::string& address) {
    const std::string key = ClientKey(address);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    auto mine = byKey_.find(key);
    if (mine != byKey_.end() && static_cast<int>(mine->second.size()) >= limits_.maxPerAddress)
        return false;
    if (static_cast<int>(open_.size()) >= limits_.maxConnections && !evictFor(key)) return false;
    const unsigned long long seq = ++admitted_;
    open_[sock] = Open{key, seq};
    byKey_[key].insert({seq, sock});
    return true;
}

bool GuardedServer::evictFor(const std::string& newcomer) {
    auto mine = byKey_.find(newcomer);
    const size_t held = mine == byKey_.end() ? 0 : mine->second.size();
    auto most = byKey_.end();
    for (auto it = byKey_.begin(); it != byKey_.end(); ++it) {
        if (most == byKey_.end() || it->second.size() > most->second.size() ||
            (it->second.size() == most->second.size() &&
             it->second.begin()->first < most->second.begin()->first))
            most = it;
    }
    // Evicting among equals would only make them take turns.
    if (most == byKey_.end() || most->second.size() <= held + 1) return false;
    const socket_t victim = most->second.begin()->second;
    LogRefusal(most->first, "connection", "oldest one closed for a newcomer from " + newcomer);
    forget(victim);
    // Its worker sees the connection end and stops; release() then finds
    // nothing left to count.
    ::shutdown(victim, SHUT_RDWR);
    return true;
}

void GuardedServer::forget(socket_t sock) {
    auto it = open_.find(sock);
    if (it == open_.end()) return;
    auto key = byKey_.find(it->second.key);
    key->second.erase({it->second.seq, sock});
    if (key->second.empty()) byKey_.erase(key);
    open_.erase(it);
}

void GuardedServer::release(socket_t sock) {
    std::lock_guard<std::mutex> lock(mutex_);
    forget(sock);
}

void GuardedServer::stopServing() {
    stop();
    budget_.stop();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const auto& [s, open] : open_) ::shutdown(s, SHUT_RDWR);
}

bool GuardedServer::BodyTooLarge() {
    return BodyTooLargeMark();
}

bool GuardedServer::BodyBudgetFull() {
    return BudgetFullMark();
}

bool GuardedServer::useTls(const std::string& certFile, const std::string& keyFile,
                           std::string& problem) {
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(SSL_CTX_new(TLS_server_method()),
                                                     SSL_CTX_free);
    if (ctx) {
        // An encrypted key would have OpenSSL ask for its passphrase on the terminal.
        SSL_CTX_set_default_passwd_cb(ctx.get(), [](char*, int, int, void*) { return 0; });
        // A client's renegotiation would be a handshake the deadline does not
        // see coming; TLS 1.3 has none anyway.
        SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
    }
    ERR_clear_error();
    const bool ok =
        ctx && SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) == 1 &&
        SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) == 1 &&
        SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_check_private_key(ctx.get()) == 1;
    if (!ok) {
        char reason[256] = "";
        ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
        problem = "cannot use the certificate " + certFile + " with the key " + keyFile +
                  " (PEM files, the key without a passphrase, the two a pair): " + reason;
        return false;
    }
    tls_ = std::move(ctx);
    return true;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    const std::string address = PeerAddress(sock);
    bool served = false;
    if (admit(sock, address)) {
        // Every read and write waits in poll() within the deadline, never in
        // the call itself (a TLS record cut short would block a read).
        ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
        // The library writes an answer's head and body separately: on a kept
        // connection Nagle's algorithm would hold the body until the client's
        // delayed acknowledgement of the head (some 40 ms).
        const int noDelay = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        std::unique_ptr<SSL, void (*)(SSL*)> ssl(tls_ ? SSL_new(tls_.get()) : nullptr, SSL_free);
        const PipeSignalHeld quiet;
        DeadlineStream stream(sock, ssl.get(), limits_, budget_);
        // The handshake is part of reading the request: within its deadline,
        // on a connection already counted for its address.
        const bool open = !tls_ || (ssl && SSL_set_fd(ssl.get(), sock) == 1 && stream.handshake());
        if (!open)
            LogRefusal(address, "connection",
                       "TLS handshake failed or not done within the deadline");
        // Kept open for the client's next request (keep-alive), up to
        // maxRequestsPerConnection, each read within its own deadline, the
        // wait between them bounded by keepAliveSeconds; it stays counted
        // for its address all along.
        for (int n = 1; open; ++n) {
            BodyTooLargeMark() = BudgetFullMark() = false;
            const Head head = stream.readHead();
            if (head == Head::TooLarge) {
                LogRefusal(address, "request",
                           "head larger than " + std::to_string(limits_.maxHeadBytes) + " bytes");
                AnswerHeadTooLarge(stream);
                break;
            }
            // A kept connection the client closed between requests.
            if (head == Head::Cut && n > 1 && stream.nothingRead()) break;
            // Only a request that asks, as the library hears it (its test of
            // an HTTP/1.0 request is "Keep-Alive", case and all).
            const bool last = head != Head::Complete || !stream.asksToKeep() ||
                              n >= limits_.maxRequestsPerConnection;
            bool closed = false;
            tKeepsConnection = !last;
            served = process_request(stream, last, closed, nullptr);
            // A request refused before it was read whole is not read further.
            if (last || closed || BodyTooLargeMark() || BudgetFullMark() ||
                !stream.awaitNext(std::chrono::seconds(limits_.keepAliveSeconds)))
                break;
        }
        // Tells a TLS client the answer is complete (not waiting for its reply).
        if (open && stream.tlsUsable()) SSL_shutdown(ssl.get());
        // The connection closes at once after the last answer (the client
        // still reads the answer its kernel received before the reset that
        // what it sends next brings).
        BodyTooLargeMark() = BudgetFullMark() = false;
        ::shutdown(sock, SHUT_RDWR);
        release(sock);
    } else if (is_running()) {
        LogRefusal(address, "connection", "too many connections open");
    }
    ::close(sock);
    return served;
}

}  // namespace vm::service
