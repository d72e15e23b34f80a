#include "GuardedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "PipeSignalHeld.h"
#include "ServiceLog.h"

namespace vm::service {
namespace {

using Clock = std::chrono::steady_clock;

// Threads beyond the connection limit, so a refused connection is closed at
// once instead of waiting in the queue for a slot.
constexpr size_t kSpareWorkers = 8;
constexpr int kBacklog = 256;

std::string PeerAddress(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "-";
    char text[INET6_ADDRSTRLEN] = "-";
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text,
                    sizeof text);
    return text;
}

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

namespace {

int PortOf(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    return 0;
}

thread_local bool tBodyTooLarge = false;
thread_local bool tBudgetFull = false;

// The value of header `name` (lower case, with its colon) in `head`, or
// nullopt when absent. The library takes the first occurrence too.
std::optional<std::string> HeaderValue(const std::string& head, const std::string& name) {
    for (size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1)) {
        if (head.size() - at - 1 < name.size()) break;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(head[at + 1 + i])) == name[i];
        if (!same) continue;
        size_t from = at + 1 + name.size(), to = head.find_first_of("\r\n", from);
        std::string v = head.substr(from, to - from);
        v.erase(0, v.find_first_not_of(" \t"));
        return v;
    }
    return std::nullopt;
}

enum class Head { Complete, TooLarge, Cut };

// A socket stream whose reads fail once the request's deadline has passed,
// however the bytes trickle in, or once the body has gone beyond its bound;
// the answer gets a deadline of its own from its first write. The head is
// read ahead by readHead() and handed to the library from memory.
class DeadlineStream : public httplib::Stream {
  public:
    // With `ssl` the bytes are TLS records, after handshake() has succeeded.
    DeadlineStream(int fd, SSL* ssl, const ConnectionLimits& limits, BodyBudget& budget)
        : budget_(budget),
          fd_(fd),
          ssl_(ssl),
          io_(std::chrono::seconds(limits.ioSeconds)),
          window_(std::chrono::seconds(limits.deadlineSeconds)),
          readUntil_(Clock::now() + window_),
          maxHead_(limits.maxHeadBytes),
          maxBody_(limits.maxBodyBytes) {}

    // The TLS handshake, within the request's deadline like the reads after
    // it; false when it failed or did not end in time.
    bool handshake() {
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(ssl_);
            if (r == 1) return true;
            if (!waitFor(SSL_get_error(ssl_, r), readUntil_)) return false;
        }
    }
    // False without TLS or after OpenSSL failed: then it must not be used
    // again, not even for the closing alert.
    bool tlsUsable() const { return ssl_ && !tlsBroken_; }

    // Reads until the blank line that ends the head, at most maxHeadBytes.
    // The library ends its head at the first line that is CR LF alone, so
    // the first LF CR LF is where it will stop as well.
    Head readHead() {
        for (;;) {
            size_t from = head_.size() < 2 ? 0 : head_.size() - 2;
            if (!fill(head_)) break;
            size_t end = head_.find("\n\r\n", from);
            if (end != std::string::npos) {
                bodyStart_ = end + 3;
                limit_ = bodyStart_ + maxBody_;
                const std::string head = head_.substr(0, bodyStart_);
                const bool chunked = HeaderValue(head, "transfer-encoding:").has_value();
                if (auto length = HeaderValue(head, "content-length:"); length && !chunked) {
                    knownLength_ = true;
                    length_ = std::strtoull(length->c_str(), nullptr, 10);
                    // The library would read and drop a declared body over
                    // the limit before its refusal: it gets none of it.
                    if (length_ > maxBody_) limit_ = bodyStart_;
                }
                return Head::Complete;
            }
            if (head_.size() >= maxHead_) return Head::TooLarge;
        }
        bodyStart_ = limit_ = head_.size();  // the library reads no body of a cut head
        return Head::Cut;
    }
    ~DeadlineStream() override { budget_.give(taken_); }
    bool is_readable() const override {
        // At the limit, read() says so at once.
        return given_ >= limit_ || given_ < head_.size() || pos_ < end_ ||
               (ssl_ && SSL_pending(ssl_) > 0) || wait(POLLIN, readUntil_);
    }
    bool is_writable() const override {
        startWriting();
        return wait(POLLOUT, writeUntil_);
    }
    ssize_t read(char* ptr, size_t size) override {
        if (given_ >= limit_) {
            tBodyTooLarge = true;
            return -1;
        }
        size = std::min(size, limit_ - given_);
        if (given_ + size > bodyStart_ && !takeBudget(given_ + size - bodyStart_)) {
            tBudgetFull = true;
            return -1;
        }
        if (given_ < head_.size()) {
            size_t n = std::min(size, head_.size() - given_);
            std::memcpy(ptr, head_.data() + given_, n);
            given_ += n;
            return static_cast<ssize_t>(n);
        }
        if (pos_ == end_) {
            const ssize_t n = receive(buf_, sizeof buf_);
            if (n <= 0) return n;
            pos_ = 0;
            end_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size, end_ - pos_);
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        given_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        startWriting();
        for (;;) {
            if (Clock::now() >= writeUntil_) return -1;
            if (ssl_) {
                if (tlsBroken_) return -1;
                // Retried with the same bytes until OpenSSL has written them all.
                ERR_clear_error();
                const int n =
                    SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
                if (n > 0) return n;
                if (!waitFor(SSL_get_error(ssl_, n), writeUntil_)) return -1;
                continue;
            }
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno != EINTR && (!WouldBlock() || !wait(POLLOUT, writeUntil_))) return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = PeerAddress(fd_);
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        port = ::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0 ? PortOf(addr) : 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
        char text[INET6_ADDRSTRLEN] = "";
        const void* where =
            addr.ss_family == AF_INET6
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr)
                : &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr;
        ::inet_ntop(addr.ss_family, where, text, sizeof text);
        ip = text;
        port = PortOf(addr);
    }
    socket_t socket() const override { return fd_; }

  private:
    // A share of the budget for the first `bodyBytes` of the body: a body of
    // known length takes it all at its first byte, waiting within the
    // deadline; another (chunked, or read until the connection ends) takes a
    // step more when it needs it, or fails.
    bool takeBudget(size_t bodyBytes) {
        if (bodyBytes <= kFreeBodyBytes + taken_) return true;
        const size_t need = bodyBytes - kFreeBodyBytes - taken_;
        const bool whole = knownLength_ && taken_ == 0;
        // The library reads no more than the length, so the whole share
        // covers every later read.
        const size_t n = whole ? std::max(need, std::min(length_, maxBody_) - kFreeBodyBytes)
                               : std::max(need, kFreeBodyBytes);
        if (!budget_.take(n, whole ? readUntil_ : Clock::now())) return false;
        taken_ += n;
        return true;
    }
    // Appends what one read brings within the deadline; false at its end,
    // a closed connection or an error.
    bool fill(std::string& to) {
        char chunk[4096];
        const ssize_t n = receive(chunk, std::min(sizeof chunk, maxHead_ - to.size()));
        if (n <= 0) return false;
        to.append(chunk, static_cast<size_t>(n));
        return true;
    }
    // One read of up to `n` bytes (plain, or of what TLS records carry),
    // waiting for them within the deadline: the bytes read, 0 at the end of
    // the connection, -1 on an error or when the deadline has passed. The
    // socket does not block, so a record cut short cannot hold a read past it.
    ssize_t receive(char* to, size_t n) {
        for (;;) {
            // Bytes that keep coming must not carry a read past the deadline.
            if (Clock::now() >= readUntil_) return -1;
            if (ssl_) {
                if (tlsBroken_) return -1;
                ERR_clear_error();
                const int r = SSL_read(ssl_, to, static_cast<int>(std::min<size_t>(n, 1 << 30)));
                if (r > 0) return r;
                const int error = SSL_get_error(ssl_, r);
                if (error == SSL_ERROR_ZERO_RETURN) return 0;
                if (!waitFor(error, readUntil_)) return -1;
                continue;
            }
            const ssize_t r = ::recv(fd_, to, n, 0);
            if (r >= 0) return r;
            if (errno != EINTR && (!WouldBlock() || !wait(POLLIN, readUntil_))) return -1;
        }
    }
    static bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
    // After an SSL call that did not finish: waits for what OpenSSL wants
    // (either way round: TLS may need to write while reading), false for
    // any other outcome, which also ends TLS on this connection.
    bool waitFor(int sslError, Clock::time_point until) {
        if (sslError == SSL_ERROR_WANT_READ) return wait(POLLIN, until);
        if (sslError == SSL_ERROR_WANT_WRITE) return wait(POLLOUT, until);
        tlsBroken_ = true;
        return false;
    }
    // Waits for `events` until the per-operation time-out or `until`,
    // whichever comes first.
    bool wait(short events, Clock::time_point until) const {
        for (;;) {
            auto now = Clock::now();
            if (now >= until) return false;
            auto left = std::min<Clock::duration>(until - now, io_);
            pollfd p{fd_, events, 0};
            int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            int r = ::poll(&p, 1, ms);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }
    void startWriting() const {
        if (!writing_) {
            writing_ = true;
            writeUntil_ = Clock::now() + window_;
        }
    }

    BodyBudget& budget_;
    int fd_;
    SSL* ssl_;
    bool tlsBroken_ = false;
    Clock::duration io_, window_;
    Clock::time_point readUntil_;
    mutable Clock::time_point writeUntil_;
    mutable bool writing_ = false;
    const size_t maxHead_, maxBody_;
    std::string head_;
    // Bytes handed to the library, how many it may have in all, and where
    // the body starts among them.
    size_t given_ = 0, limit_ = 0, bodyStart_ = 0;
    // The body's length when the head declares one (and no chunks), and its
    // share of the budget.
    bool knownLength_ = false;
    size_t length_ = 0, taken_ = 0;
    char buf_[4096];
    size_t pos_ = 0, end_ = 0;
};

void AnswerHeadTooLarge(DeadlineStream& stream) {
    static const char kAnswer[] =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
        "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\n431\r\n";
    const char* p = kAnswer;
    for (size_t left = sizeof kAnswer - 1; left > 0;) {
        ssize_t n = stream.write(p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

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
    set_keep_alive_max_count(1);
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
    return tBodyTooLarge;
}

bool GuardedServer::BodyBudgetFull() {
    return tBudgetFull;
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
        std::unique_ptr<SSL, void (*)(SSL*)> ssl(tls_ ? SSL_new(tls_.get()) : nullptr, SSL_free);
        const PipeSignalHeld quiet;
        DeadlineStream stream(sock, ssl.get(), limits_, budget_);
        tBodyTooLarge = tBudgetFull = false;
        // The handshake is part of reading the request: within its deadline,
        // on a connection already counted for its address.
        const bool open = !tls_ || (ssl && SSL_set_fd(ssl.get(), sock) == 1 && stream.handshake());
        if (!open) {
            LogRefusal(address, "connection",
                       "TLS handshake failed or not done within the deadline");
        } else if (stream.readHead() == Head::TooLarge) {
            LogRefusal(address, "request",
                       "head larger than " + std::to_string(limits_.maxHeadBytes) + " bytes");
            AnswerHeadTooLarge(stream);
        } else {
            bool closed = false;
            served = process_request(stream, true, closed, nullptr);
        }
        // Tells a TLS client the answer is complete (not waiting for its reply).
        if (open && stream.tlsUsable()) SSL_shutdown(ssl.get());
        // A request refused before it was read whole is not read further:
        // the connection closes at once after the answer (the client still
        // reads the answer its kernel received before the reset that what it
        // sends next brings).
        tBodyTooLarge = tBudgetFull = false;
        ::shutdown(sock, SHUT_RDWR);
        release(sock);
    } else if (is_running()) {
        LogRefusal(address, "connection", "too many connections open");
    }
    ::close(sock);
    return served;
}

}  // namespace vm::service
