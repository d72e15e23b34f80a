#pragma once
// The stream GuardedServer hands cpp-httplib for one connection (internal to
// the service): every read and write waits in poll() within a deadline, the
// request's head is read ahead and bounded, the body is bounded and takes its
// share of the BodyBudget, and with TLS the bytes are OpenSSL's records.
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "GuardedServer.h"

namespace vm::service {

using Clock = std::chrono::steady_clock;

// The peer's address as text ("-" when it cannot be read).
std::string PeerAddress(int fd);
int PortOf(const sockaddr_storage& addr);

// Set on the thread serving a request whose body went beyond its bound, or
// found no share of the budget (GuardedServer::BodyTooLarge, BodyBudgetFull).
// Functions rather than extern thread_local variables: UBSan takes such a
// variable written from another file for a store through a null pointer.
bool& BodyTooLargeMark();
bool& BudgetFullMark();

// The value of header `name` (lower case, with its colon) in `head`, or
// nullopt when absent. The library takes the first occurrence too.
std::optional<std::string> HeaderValue(const std::string& head, const std::string& name);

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
                chunked_ = HeaderValue(head, "transfer-encoding:").has_value();
                asksToKeep_ = HeaderValue(head, "connection:") == "Keep-Alive";
                if (auto length = HeaderValue(head, "content-length:"); length && !chunked_) {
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
    // The head read asks to keep the connection (Connection: Keep-Alive).
    bool asksToKeep() const { return asksToKeep_; }
    // Nothing came before the connection ended or the deadline passed.
    bool nothingRead() const { return head_.empty(); }
    // After an answer, when the connection is to be kept: true when the
    // library took the whole request and nothing beyond it came (a request
    // sent ahead, or a body not read, closes the connection), and the next
    // request's first byte came within `idle`. The next request then has a
    // deadline, a head and a body share of its own.
    bool awaitNext(Clock::duration idle) {
        const size_t end = bodyStart_ + (knownLength_ ? length_ : 0);
        if (chunked_ || given_ != end || given_ < head_.size() || pos_ != end_) return false;
        if (ssl_ && SSL_pending(ssl_) > 0) return false;
        budget_.give(taken_);
        taken_ = length_ = given_ = limit_ = bodyStart_ = 0;
        knownLength_ = asksToKeep_ = writing_ = false;
        head_.clear();
        if (!wait(POLLIN, Clock::now() + idle)) return false;
        readUntil_ = Clock::now() + window_;
        return true;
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
            BodyTooLargeMark() = true;
            return -1;
        }
        size = std::min(size, limit_ - given_);
        if (given_ + size > bodyStart_ && !takeBudget(given_ + size - bodyStart_)) {
            BudgetFullMark() = true;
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
    bool knownLength_ = false, chunked_ = false, asksToKeep_ = false;
    size_t length_ = 0, taken_ = 0;
    char buf_[4096];
    size_t pos_ = 0, end_ = 0;
};

// The answer to a head over maxHeadBytes: HTTP 431, and the connection closes.
void AnswerHeadTooLarge(DeadlineStream& stream);

}  // namespace vm::service
