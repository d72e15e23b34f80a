// Kept connections (keep-alive) at the service: a connection serves the
// requests a client asks to keep it for, up to the limit, and closes after a
// request it did not read whole or one sent ahead of its answer; an idle
// kept connection is closed after keepAliveSeconds, and idle ones count
// against the connection limits, so holding them cannot starve others.
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>

#include "service/ServiceFixture.h"
#include "service/TlsClient.h"

using namespace vmtest;

namespace {

// A sign-in check of taro%alpha, asking to keep the connection when
// `connectionHeader` says so.
std::string CheckRequest(const vm::service::Site& alpha, const std::string& connectionHeader) {
    const std::string body = FormBody(CheckFields(alpha, "taro", "taro-pw"));
    return "POST /bn/WbMessage.exe? HTTP/1.0\r\nHost: 127.0.0.1\r\n" + connectionHeader +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads answers off `fd` until `count` came whole or the connection ended;
// the heads of those that came accepted. Each answer's end is known by its
// Content-Length.
std::vector<std::string> ReadAnswers(int fd, int count) {
    std::string raw;
    std::vector<std::string> heads;
    char buf[4096];
    while (static_cast<int>(heads.size()) < count) {
        const size_t head = raw.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t at = raw.find("Content-Length: ");
            const size_t length = at < head ? std::stoul(raw.substr(at + 16)) : std::string::npos;
            if (length != std::string::npos && raw.size() >= head + 4 + length) {
                if (raw.find("OK(PGM)") > head + 4 + length) break;
                heads.push_back(raw.substr(0, head + 2));
                raw.erase(0, head + 4 + length);
                continue;
            }
        }
        const long n = RecvWithin(fd, buf, sizeof buf, 10);
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
    }
    return heads;
}

bool SendAll(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

}  // namespace

class TestServiceKeepAlive : public QObject {
    Q_OBJECT

  private slots:
    void connectionServesItsRequests_data() {
        QTest::addColumn<QByteArray>("connectionHeader");
        QTest::addColumn<int>("maxRequests");
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("sentAhead");
        QTest::addColumn<int>("answered");
        const QByteArray keep = "Connection: Keep-Alive\r\n";
        QTest::newRow("HTTP/1.0 without keep-alive: one answer")
            << QByteArray() << 3 << 2 << false << 1;
        QTest::newRow("keep-alive: each request up to the limit") << keep << 3 << 3 << false << 3;
        QTest::newRow("keep-alive: none beyond the limit") << keep << 2 << 3 << false << 2;
        // Bytes beyond the request read are not taken as the next one.
        QTest::newRow("a request sent ahead of the answer: not read")
            << keep << 3 << 2 << true << 1;
    }
    // Requests one after the other on one connection (each sent once the
    // answer before it came, or all at once); the service then closes it.
    void connectionServesItsRequests() {
        QFETCH(QByteArray, connectionHeader);
        QFETCH(int, maxRequests);
        QFETCH(int, sent);
        QFETCH(bool, sentAhead);
        QFETCH(int, answered);
        vm::service::ServiceConfig c;
        c.maxRequestsPerConnection = maxRequests;
        ServiceWorld w(c);
        const auto alpha = w.addSite("alpha");
        w.addMember(alpha, "taro", "taro-pw");
        const std::string request = CheckRequest(alpha, connectionHeader.toStdString());
        const int fd = SendAndHold(w.port(), sentAhead ? request + request : request);
        QVERIFY(fd >= 0);
        std::vector<std::string> heads;
        if (sentAhead) heads = ReadAnswers(fd, sent);
        for (int i = 0; !sentAhead && i < sent; ++i) {
            if (i > 0 && !SendAll(fd, request)) break;
            const auto one = ReadAnswers(fd, 1);
            if (one.empty()) break;
            heads.push_back(one[0]);
        }
        QCOMPARE(static_cast<int>(heads.size()), answered);
        // Each answer says whether the connection stays open (an HTTP/1.0
        // client keeps it only when told), the last that it closes.
        for (size_t i = 0; !sentAhead && i < heads.size(); ++i) {
            const bool lastOne = i + 1 == heads.size();
            QVERIFY2(heads[i].find(lastOne ? "\r\nConnection: close\r\n"
                                           : "\r\nConnection: Keep-Alive\r\n") != std::string::npos,
                     heads[i].c_str());
        }
        QCOMPARE(WaitClosed({fd}, 10000), size_t(1));
        ::close(fd);
    }

    // An idle kept connection is closed after keepAliveSeconds.
    void idleKeptConnectionIsClosed() {
        vm::service::ServiceConfig c;
        c.keepAliveSeconds = 1;
        ServiceWorld w(c);
        const auto alpha = w.addSite("alpha");
        w.addMember(alpha, "taro", "taro-pw");
        const int fd = SendAndHold(w.port(), CheckRequest(alpha, "Connection: Keep-Alive\r\n"));
        QVERIFY(fd >= 0);
        QCOMPARE(ReadAnswers(fd, 1).size(), size_t(1));
        QCOMPARE(WaitClosed({fd}, 10000), size_t(1));
        ::close(fd);
    }

    void idleKeptConnectionsCannotStarveOthers_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain HTTP") << false;
        QTest::newRow("TLS") << true;
    }
    // Two addresses fill the service with kept connections left idle (for
    // longer than the test): a client from a third is still served, and the
    // guard closed some of theirs to make room.
    void idleKeptConnectionsCannotStarveOthers() {
        QFETCH(bool, tls);
        vm::service::ServiceConfig c;
        c.maxConnections = 8;
        c.maxConnectionsPerAddress = 6;
        c.keepAliveSeconds = 60;
        Wire wire(tls);
        QVERIFY(wire.serve(c));
        ServiceWorld w(c);
        const auto alpha = w.addSite("alpha");
        w.addMember(alpha, "taro", "taro-pw");
        const std::string request = CheckRequest(alpha, "Connection: Keep-Alive\r\n");
        std::vector<std::unique_ptr<KeptTlsConnection>> keptTls;
        std::vector<int> idle;
        for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
            for (int i = 0; i < 4; ++i) {
                if (tls) {
                    keptTls.push_back(std::make_unique<KeptTlsConnection>(w.port(), request,
                                                                          wire.certFile(), from));
                    QVERIFY(keptTls.back()->answered());
                    idle.push_back(keptTls.back()->fd());
                    continue;
                }
                idle.push_back(SendAndHold(w.port(), request, from));
                QVERIFY(idle.back() >= 0);
                QCOMPARE(ReadAnswers(idle.back(), 1).size(), size_t(1));
            }
        }
        for (int round = 0; round < 3; ++round) {
            const Reply r = wire.getHost(w.port());
            QVERIFY2(r.ok(), r.content.constData());
        }
        QVERIFY(WaitClosed(idle, 2000) > 0);
        if (!tls)
            for (int fd : idle) ::close(fd);
    }
};

QTEST_APPLESS_MAIN(TestServiceKeepAlive)
#include "tst_service_keepalive.moc"
