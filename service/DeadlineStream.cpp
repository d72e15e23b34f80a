/*
 * Keeps the per-thread refusal marks, turns socket addresses into text and ports, looks up request
 * headers and sends the 431 answer. DeadlineStream::read() sets the marks, and the connection loop
 * clears them before each request on the same thread. readHead() uses HeaderValue() to learn how
 * the body is framed and whether the connection may be kept.
 */
#include "DeadlineStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>

namespace vm::service {

bool& BodyTooLargeMark() {
    thread_local bool mark = false;
    return mark;
}

bool& BudgetFullMark() {
    thread_local bool mark = false;
    return mark;
}

std::string PeerAddress(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "-";
    // A family other than IPv4 or IPv6 leaves the dash in place.
    char text[INET6_ADDRSTRLEN] = "-";
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text,
                    sizeof text);
    return text;
}

int PortOf(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    return 0;
}

std::optional<std::string> HeaderValue(const std::string& head, const std::string& name) {
    // Starting at the first LF skips the request line.
    for (size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1)) {
        // Later lines leave even fewer bytes, so the search can end; this also keeps the
        // comparison below within head.
        if (head.size() - at - 1 < name.size()) break;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(head[at + 1 + i])) == name[i];
        if (!same) continue;
        size_t from = at + 1 + name.size(), to = head.find_first_of("\r\n", from);
        std::string v = head.substr(from, to - from);
        // A value of blanks alone becomes empty, as npos erases everything; trailing blanks stay.
        v.erase(0, v.find_first_not_of(" \t"));
        return v;
    }
    return std::nullopt;
}

void AnswerHeadTooLarge(DeadlineStream& stream) {
    static const char kAnswer[] =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
        "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\n431\r\n";
    const char* p = kAnswer;
    // The terminating NUL is not sent, and a partial write resumes where it stopped.
    for (size_t left = sizeof kAnswer - 1; left > 0;) {
        ssize_t n = stream.write(p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace vm::service
