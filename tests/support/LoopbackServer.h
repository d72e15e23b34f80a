#pragma once
// A tiny HTTP server on 127.0.0.1 for wire tests: it records each request's
// raw bytes and answers with whatever the test's handler says, after an
// optional delay, or never, at once or in blocks. Each connection runs on its
// own thread, so a slow answer does not hold up the next request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vmtest {

class LoopbackServer {
  public:
    struct Reply {
        std::string bytes;  // written as they are, then the connection closes
        int delayMs = 0;
        bool hang = false;  // accept and read, never answer
        // When set, the bytes go out in blocks of this size, and afterBlock
        // runs (on the server's thread, free to block) after each with the
        // bytes sent so far.
        size_t block = 0;
        std::function<void(size_t sent)> afterBlock = {};
        // When set, called after `bytes` for more to send, until it returns
        // nothing or the client stops reading: an answer of any length, or
        // without end, that the server never holds whole.
        std::function<std::string()> more = {};
    };
    using Handler = std::function<Reply(const std::string& rawRequest)>;

    static std::string Http(int status, const std::string& body,
                            const std::string& extraHeaders = {}) {
        return "HTTP/1.0 " + std::to_string(status) + " Status\r\nContent-Type: text/plain\r\n" +
               extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // A 200 answer: `prefix`, then `total` bytes of `fill` (-1: without end,
    // and then without a Content-Length), made a block at a time so the
    // server never holds it whole.
    static Reply Streamed(const std::string& prefix, long long total, char fill) {
        auto sent = std::make_shared<long long>(0);
        Reply r{total < 0 ? "HTTP/1.0 200 OK\r\n\r\n" + prefix
                          : "HTTP/1.0 200 OK\r\nContent-Length: " +
                                std::to_string(total + static_cast<long long>(prefix.size())) +
                                "\r\n\r\n" + prefix};
        r.more = [sent, total, fill]() -> std::string {
            constexpr long long kBlock = 64 * 1024;
            const long long n = total < 0 ? kBlock : std::min(kBlock, total - *sent);
            *sent += n;
            return std::string(static_cast<size_t>(n), fill);
        };
        return r;
    }

    // Throws when no loopback port can be had: a test must not go on against
    // a server that is not there.
    explicit LoopbackServer(Handler handler) : LoopbackServer(std::move(handler), {}, 0) {}

    // `onReceive` runs (on the server's thread, free to block) after each
    // block of a request read, with the bytes read so far. A small
    // `receiveBuffer` keeps a client from writing far ahead of the reading.
    LoopbackServer(Handler handler, std::function<void(size_t received)> onReceive,
                   int receiveBuffer)
        : handler_(std::move(handler)), onReceive_(std::move(onReceive)) {
        port_ = BoundPort(listener_, true, receiveBuffer);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackServer() {
        stop_ = true;
        acceptor_.join();
        for (std::thread& t : workers_) t.join();
        ::close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    // A host:port on which nothing listens. The port stays bound (without
    // listening) while the object lives, so no other socket can take it and
    // a connection to it is refused.
    class RefusingHost {
      public:
        RefusingHost() : port_(BoundPort(fd_, false)) {}
        ~RefusingHost() { ::close(fd_); }
        RefusingHost(const RefusingHost&) = delete;
        RefusingHost& operator=(const RefusingHost&) = delete;
        std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

      private:
        int fd_ = -1;
        int port_;
    };

    // A socket bound to a free loopback port (listening if asked); its port.
    static int BoundPort(int& fd, bool listen, int receiveBuffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
        // Set before listening, so accepted sockets inherit it.
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            (listen && ::listen(fd, 64) != 0) ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            const int err = errno;
            ::close(fd);
            fd = -1;
            throw std::system_error(err, std::generic_category(), "loopback bind");
        }
        return ntohs(addr.sin_port);
    }

  private:
    bool waitReadable(int fd) const {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    void acceptLoop() {
        while (waitReadable(listener_)) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    static size_t ContentLength(const std::string& head) {
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    static bool SendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void serve(int fd) {
        std::string raw;
        size_t wanted = std::string::npos;
        char buf[4096];
        while (raw.size() < wanted && waitReadable(fd)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            raw.append(buf, static_cast<size_t>(n));
            if (onReceive_) onReceive_(raw.size());
            const size_t end = raw.find("\r\n\r\n");
            if (wanted == std::string::npos && end != std::string::npos)
                wanted = end + 4 + ContentLength(raw.substr(0, end + 2));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(raw);
        }
        const Reply reply = handler_(raw);
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(reply.hang ? 24 * 3600 * 1000 : reply.delayMs);
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const size_t block = reply.block ? reply.block : reply.bytes.size();
        for (size_t sent = 0; !stop_ && sent < reply.bytes.size();) {
            const size_t n = std::min(block, reply.bytes.size() - sent);
            if (!SendAll(fd, reply.bytes.data() + sent, n)) break;
            sent += n;
            if (reply.afterBlock) reply.afterBlock(sent);
        }
        while (!stop_ && reply.more) {
            const std::string next = reply.more();
            if (next.empty() || !SendAll(fd, next.data(), next.size())) break;
        }
        ::close(fd);
    }

    Handler handler_;
    std::function<void(size_t)> onReceive_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // touched by the acceptor only until it is joined
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace vmtest
