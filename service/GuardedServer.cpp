#include "GuardedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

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
    DeadlineStream(int fd, const ConnectionLimits& limits, BodyBudget& budget)
        : budget_(budget),
          fd_(fd),
          io_(std::chrono::seconds(limits.ioSeconds)),
          window_(std::chrono::seconds(limits.deadlineSeconds)),
          readUntil_(Clock::now() + window_),
          maxHead_(limits.maxHeadBytes),
          maxBody_(limits.maxBodyBytes) {}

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
        return given_ >= limit_ || given_ < head_.size() || pos_ < end_ || wait(POLLIN, readUntil_);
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
            if (!wait(POLLIN, readUntil_)) return -1;
            ssize_t n;
            do n = ::recv(fd_, buf_, sizeof buf_, 0);
            while (n < 0 && errno == EINTR);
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
        if (!wait(POLLOUT, writeUntil_)) return -1;
        ssize_t n;
        do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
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
    // Appends what one recv() brings within the deadline; false at its end,
    // a closed connection or an error.
    bool fill(std::string& to) {
        if (!wait(POLLIN, readUntil_)) return false;
        char chunk[4096];
        ssize_t n;
        do n = ::recv(fd_, chunk, std::min(sizeof chunk, maxHead_ - to.size()), 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        to.append(chunk, static_cast<size_t>(n));
        return true;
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

int GuardedServer::openConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(open_.size());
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

bool GuardedServer::process_and_close_socket(socket_t sock) {
    const std::string address = PeerAddress(sock);
    bool served = false;
    if (admit(sock, address)) {
        DeadlineStream stream(sock, limits_, budget_);
        tBodyTooLarge = tBudgetFull = false;
        if (stream.readHead() == Head::TooLarge) {
            LogRefusal(address, "request",
                       "head larger than " + std::to_string(limits_.maxHeadBytes) + " bytes");
            AnswerHeadTooLarge(stream);
        } else {
            bool closed = false;
            served = process_request(stream, true, closed, nullptr);
        }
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
