#include "ServiceFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QtTest>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Database.h"
#include "Passwords.h"
#include "core/JString.h"

namespace vmtest {
using namespace vm::service;

// Looks at the first line only, or at the whole content when there is no CR LF.
// "x\tOK(PGM)\r\nabc" gives "OK(PGM)"; a line without a tab gives an empty status, so ok() is
// false.
QByteArray Reply::status() const {
    int end = content.indexOf("\r\n");
    QByteArray first = end < 0 ? content : content.left(end);
    int tab = first.indexOf('\t');
    return tab < 0 ? QByteArray() : first.mid(tab + 1);
}

QByteArray Reply::body() const {
    int end = content.indexOf("\r\n");
    return end < 0 ? QByteArray() : content.mid(end + 2);
}

// The caller owns the returned socket and must close it.
int SendAndHold(int port, const std::string& bytes, const char* from) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // Twenty seconds for a single send or receive, so a service that stops answering fails the
    // test and does not hang it.
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Binding must come before connect to fix the source address. The port stays 0, so the system
    // picks a free one.
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take just a part of the bytes, hence the loop. MSG_NOSIGNAL makes a
        // connection closed by the service an error return; otherwise SIGPIPE would end the test
        // program.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A send that stops early is not reported. The socket is still returned, so the caller can
        // read an answer the service gave before it had the whole request.
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    return fd;
}

// The new time-out replaces the one from SendAndHold and stays on the socket for later reads. Zero
// seconds would mean waiting without limit. The result is 0 when the service closed and -1 on an
// error or time-out.
long RecvWithin(int fd, char* buf, size_t n, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return static_cast<long>(::recv(fd, buf, n, 0));
}

Reply Exchange(int port, const std::string& request, const char* from) {
    int fd = SendAndHold(port, request, from);
    std::string raw;
    if (fd >= 0) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            raw.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
    }
    return ParseReply(raw);
}

Reply ParseReply(const std::string& raw) {
    Reply r;
    size_t headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/", 0) != 0 || headEnd == std::string::npos) return r;
    r.http = std::atoi(raw.c_str() + raw.find(' ') + 1);
    r.content = QByteArray(raw.data() + headEnd + 4, qsizetype(raw.size() - headEnd - 4));
    return r;
}

size_t WaitClosed(const std::vector<int>& fds, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    std::vector<bool> closed(fds.size(), false);
    size_t left = fds.size();
    while (left > 0 && clock.elapsed() < limitMs) {
        std::vector<pollfd> polls;
        std::vector<size_t> which;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (closed[i]) continue;
            polls.push_back({fds[i], POLLIN, 0});
            which.push_back(i);
        }
        if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
        for (size_t k = 0; k < polls.size(); ++k) {
            if (polls[k].revents == 0) continue;
            char buf[512];
            long n = ::recv(polls[k].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                closed[which[k]] = true;
                --left;
            }
        }
    }
    return fds.size() - left;
}

Dripper::Dripper(const std::vector<int>& fds, int everyMs) {
    thread_ = std::thread([this, fds, everyMs] {
        while (!stop_) {
            for (int fd : fds) ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int waited = 0; waited < everyMs && !stop_; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

Dripper::~Dripper() {
    stop_ = true;
    thread_.join();
}

std::string FormBody(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += name + '=';
        // The byte must be unsigned: as a negative char, 0x81 would be widened for %02X and no
        // longer print as "81".
        for (unsigned char c : value) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                // Room for "%", two digits and the closing zero.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
    }
    return out;
}

Reply PostBody(int port, const std::string& program, const std::string& contentType,
               const std::string& body, const char* from) {
    std::string req = "POST /bn/" + program + " HTTP/1.0\r\n";
    req += "Content-Type: " + contentType + "\r\n";
    // Counts the bytes of the encoded body, not its characters; CP932 text has more bytes than
    // characters.
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    req += "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
    return Exchange(port, req + body, from);
}

Reply PostForm(int port, const std::string& program, const Fields& fields, const char* from) {
    return PostBody(port, program, "application/x-www-form-urlencoded", FormBody(fields), from);
}

std::string MultipartBody(const Fields& fields, const Fields& files, const std::string& boundary) {
    std::string out;
    for (const auto& [name, value] : fields) {
        std::string v = value;
        // Each search starts again at the front. It ends because the two bytes put in, 0x81 0x93,
        // hold no "%" themselves. File contents below are added unchanged.
        for (size_t p; (p = v.find('%')) != std::string::npos;) v.replace(p, 1, "\x81\x93");
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\nContent-Type: text/plain\r\n\r\n" + v + "\r\n";
    }
    for (size_t i = 0; i < files.size(); ++i) {
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"FILE" +
               std::to_string(i) + "\"; filename=\"" + files[i].first +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + files[i].second + "\r\n";
    }
    return out + "--" + boundary + "--\r\n";
}

Reply PostMultipart(int port, const Fields& fields, const Fields& pathsAndBytes) {
    // The header and the body must use the same boundary. MultipartBody does not check whether a
    // value or file contains it.
    const std::string boundary = "--------071421101234567";
    return PostBody(port, "WbMessage.exe?", "multipart/form-data; boundary=" + boundary,
                    MultipartBody(fields, pathsAndBytes, boundary));
}

Reply Download(int port, const std::string& file, const std::string& toUser,
               const std::string& toNo) {
    std::string query = vm::EscapeHighBytes("FILE=" + file + "&TOUSER=" + toUser + "&TONO=" + toNo);
    return Exchange(port,
                    "GET /bn/WbTenpu.exe?" + query + " HTTP/1.0\r\nAccept: text/html, */*\r\n\r\n");
}

// Empty lines are dropped, so an index counts the lines with content: "a\r\n\r\nb\r\n" gives two
// entries.
std::vector<QByteArray> Lines(const QByteArray& body) {
    std::vector<QByteArray> out;
    for (const QByteArray& l : body.split('\n')) {
        QByteArray t = l.endsWith('\r') ? l.chopped(1) : l;
        if (!t.isEmpty()) out.push_back(t);
    }
    return out;
}

std::vector<QByteArray> Columns(const QByteArray& line) {
    // Padding below fills up to 24 slots, so out[1] to out[23] can be read even when the line is
    // short. Extra columns are kept.
    std::vector<QByteArray> out{QByteArray()};  // slot 0 unused, so out[1] is column 1
    for (const QByteArray& c : line.split('\t')) out.push_back(c);
    while (out.size() < 24) out.push_back(QByteArray());
    return out;
}

// The folder and port given in base are replaced. Port 0 lets the system choose, so several worlds
// can run at once; port() tells the real one.
ServiceWorld::ServiceWorld(ServiceConfig base) : base_(std::move(base)) {
    base_.dataDir = dir_.path().toStdString();
    base_.port = 0;
    addProcess();
}

// Stops the processes while the data folder still exists: dir_ is declared first and so is
// destroyed last.
ServiceWorld::~ServiceWorld() {
    for (auto& p : processes_) p->stop();
}

size_t ServiceWorld::addProcess() {
    processes_.push_back(std::make_unique<HttpService>(base_));
    // A world without its service makes the tests meaningless, so qFatal ends the program here.
    if (!processes_.back()->start()) qFatal("the service did not start");
    return processes_.size() - 1;
}

void ServiceWorld::restart() {
    std::vector<int> ports;
    for (auto& p : processes_) {
        // The port must be read before the process is stopped and dropped, as base_ holds just 0.
        ports.push_back(p->port());
        p->stop();
    }
    // References obtained from process() end here. Indexes stay valid, because the processes are
    // started again in the same order.
    processes_.clear();
    // The sites name these ports, so each process must get its own back. On a
    // busy machine the port can be briefly unavailable; keep trying for a while.
    for (int port : ports) {
        // A copy, so base_ keeps port 0 and a later addProcess still gets a free port.
        ServiceConfig c = base_;
        c.port = port;
        bool started = false;
        // Up to 100 tries with 100 ms between them, so about 10 seconds of waiting per port.
        for (int attempt = 0; attempt < 100 && !started; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            processes_.push_back(std::make_unique<HttpService>(c));
            started = processes_.back()->start();
            // Removes the failed object, so that the list keeps one entry per port and the indexes
            // match.
            if (!started) processes_.pop_back();
        }
        if (!started) qFatal("the service did not start again on port %d", port);
    }
}

// Stores the address of the chosen process as the site's host, so that process must already have
// been added.
Site ServiceWorld::addSite(const std::string& name, size_t process, const std::string& dynamicKey,
                           bool isPublic) {
    Database db(Database::FileIn(dataDir()));
    return Accounts(db).addSite(name, host(process), dynamicKey, isPublic);
}

void ServiceWorld::addMember(const Site& site, const std::string& nick,
                             const std::string& password) {
    Database db(Database::FileIn(dataDir()));
    Accounts(db).addMember(site, nick, password, HashCost::Minimal);
}

Site ServiceWorld::site(const std::string& name) {
    Database db(Database::FileIn(dataDir()));
    // The lookup result is used unchecked: name must belong to a site that was added.
    return *Accounts(db).siteByName(name);
}

long long ServiceWorld::count(const char* table) {
    Database db(Database::FileIn(dataDir()));
    // A table name cannot be a bound parameter, so it is joined into the SQL text; pass a literal.
    Statement st(db.handle(), (std::string("SELECT COUNT(*) FROM ") + table).c_str());
    st.step();
    return st.integer(0);
}

// FROMSITE holds the host here, while CollectFields and SendFields put the site's name there.
Fields CheckFields(const Site& s, const std::string& nick, const std::string& pw) {
    return {{"COMMAND", "CHECK"},
            {"FROMSITE", s.host},
            {"FROMNAME", nick},
            {"FROMUSER", s.sysUser},
            {"USERPASS", pw}};
}

Fields FetchFields(bool del, const Site& s, const std::string& nick, const std::string& pw) {
    return {{"COMMAND", del ? "GETDEL" : "GET"},
            {"TOSITE", s.name},
            {"TOUSER", s.sysUser},
            {"TONAME", nick},
            {"USERPASS", pw},
            {"FROMHOST", s.host},
            {"FROMUSER", s.sysUser}};
}

// TO fields describe the reader who confirms, FROM fields the sender of the message. No password
// is among them, unlike in the other lists that take a nick.
Fields FeedbackFields(const Site& readerSite, const std::string& readerNick,
                      const std::string& fromName, const std::string& fromDate,
                      const std::string& fromUser, const std::string& fromHost) {
    return {{"COMMAND", "FEEDBACK"},        {"TONAME", readerNick}, {"TOHOST", readerSite.host},
            {"TOUSER", readerSite.sysUser}, {"FROMNAME", fromName}, {"FROMDATE", fromDate},
            {"FROMUSER", fromUser},         {"FROMHOST", fromHost}};
}

Fields CollectFields(const Site& s, const std::string& nick, const std::string& pw) {
    return {{"COMMAND", "GETFEEDBACK"}, {"FROMNAME", nick},   {"FROMSITE", s.name},
            {"USERPASS", pw},           {"FROMHOST", s.host}, {"FROMUSER", s.sysUser}};
}

// Of the site only sysUser is used; the names alpha, taro and hanako are fixed texts. CLAIM joins
// its two entries with a tab.
Fields ClaimFields(const Site& alpha, const std::string& comment) {
    return {{"COMMAND", "CLAIM"},
            {"TOLIST", ""},
            {"TOUSER", alpha.sysUser},
            {"TONAME", "taro%alpha"},
            {"FROMSITE", "alpha"},
            {"FROMNAME", "hanako"},
            {"FROMDATE", "2026/03/01 10:00:00"},
            {"TITLE", sj("広告")},
            {"HONBUN", "x"},
            {"KANKEI", sj("知人")},
            {"SHUBETSU", sj("一般連絡")},
            {"CLAIM", sj("関係不正") + "\t" + sj("種別不正")},
            {"COMMENT", comment}};
}

Fields SendFields(const Site& s, const std::string& nick, const std::string& pw,
                  const std::string& toName, const std::string& fromDate, const std::string& title,
                  const std::string& honbun) {
    // A comma marks several receivers: "taro%alpha,jiro%beta" goes into both TOLIST and TONAME,
    // while a single name leaves TOLIST empty. Unused fields are still sent, with empty values.
    bool many = toName.find(',') != std::string::npos;
    return {{"FROMHOST", s.host},
            {"FROMUSER", s.sysUser},
            {"COMMAND", "SENDWIN"},
            {"TOLIST", many ? toName : ""},
            {"TOHOST", ""},
            {"TOUSER", ""},
            {"TOSITE", ""},
            {"TONAME", toName},
            {"CC", ""},
            {"BCC", ""},
            {"REPLYTO", ""},
            {"FROMSITE", s.name},
            {"FROMNAME", nick},
            {"FROMDATE", fromDate},
            {"TITLE", title},
            {"HONBUN", honbun},
            {"KANKEI", sj("知人")},
            {"SHUBETSU", sj("一般連絡")},
            {"USERPASS", pw}};
}

}  // namespace vmtest
