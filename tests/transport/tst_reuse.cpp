// Connections kept between requests (keep-alive), through the real transport:
// the requests that may be carried out twice ride one connection to
// velmora-service, plain and over TLS, and the others get a new one, so that
// an answer lost on a kept connection (libcurl then sends the request again)
// never repeats a GETDEL, a GETFEEDBACK or a claim; a kept TLS connection is
// never used under another pinned key; a server that closes after each
// answer is still served.
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <map>

#include "protocol/ServiceAddress.h"
#include "protocol/ServiceClient.h"
#include "service/ServiceFixture.h"
#include "support/EndOfTest.h"
#include "support/LoopbackServer.h"
#include "support/TlsRig.h"
#include "transport/CurlTransport.h"

using namespace vm;
using namespace vmtest;

namespace {

std::vector<std::string> Joined(const Fields& fields) {
    std::vector<std::string> out;
    for (const auto& [name, value] : fields) out.push_back(name + "=" + value);
    return out;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// velmora-service (over TLS with `cert`, or plain) with site alpha, taro and
// hanako, reached through a forwarding listener that counts the connections
// and can lose an answer; a client of it with the real transport.
struct World {
    std::unique_ptr<ServiceWorld> service;
    vm::service::Site alpha;
    ForwardingListener wire;
    CurlTransport curl;
    std::vector<std::string> tenpu;
    ServiceClient client{curl, tenpu};
    std::string host;  // the listener's, as the client addresses it

    World(const TestCertificate* cert, const std::string& caFile,
          vm::service::ServiceConfig config = {})
        : curl({}, TlsOptions{caFile, {}}) {
        if (cert) {
            config.tlsCertFile = cert->certFile;
            config.tlsKeyFile = cert->keyFile;
        }
        service = std::make_unique<ServiceWorld>(config);
        alpha = service->addSite("alpha");
        service->addMember(alpha, "taro", "taro-pw");
        service->addMember(alpha, "hanako", "hanako-pw");
        wire.setTarget(service->port());
        host = wire.host();
        client.setDirectoryHost(cert ? "https://" + host : host);
    }
    bool send(const std::string& command, const Fields& fields, std::string& body) {
        std::string status;
        const bool ok = client.SendHTTP(command, host, Joined(fields), body, status);
        if (!ok) qWarning("%s: %s", command.c_str(), status.c_str());
        return ok;
    }
    bool check() {
        std::string body;
        return send("CHECK", CheckFields(alpha, "taro", "taro-pw"), body);
    }
    // A letter from hanako to taro, stamped `date`.
    bool letter(const std::string& date) {
        std::string body;
        return send("SENDWIN", SendFields(alpha, "hanako", "hanako-pw", "taro%alpha", date), body);
    }
};

const std::string kOkAnswer = "x\tOK(PGM)\r\nbody";

}  // namespace

class ReuseTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    TestCertificate authority_, otherAuthority_, signed_, selfSigned_, otherSelfSigned_;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        authority_ = TestCertificate::Make(dir_, "Test Authority", nullptr, true);
        otherAuthority_ = TestCertificate::Make(dir_, "Other Authority", nullptr, true);
        signed_ = TestCertificate::Make(dir_, "signed", &authority_);
        selfSigned_ = TestCertificate::Make(dir_, "self");
        otherSelfSigned_ = TestCertificate::Make(dir_, "other");
    }
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }

    void keptConnectionCarriesRepeatableRequests_data();
    void keptConnectionCarriesRepeatableRequests();
    void idleConnectionClosedByTheService_data();
    void idleConnectionClosedByTheService();
    void lostAnswerOnKeptConnection_data();
    void lostAnswerOnKeptConnection();
    void keptConnectionHoldsToItsKey_data();
    void keptConnectionHoldsToItsKey();
    void keptConnectionHoldsToItsAuthority();
    void serverThatClosesAfterEachAnswer_data();
    void serverThatClosesAfterEachAnswer();
};

void ReuseTest::keptConnectionCarriesRepeatableRequests_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain HTTP") << false;
    QTest::newRow("TLS") << true;
}

// A check, a send and two GETs share one connection; a GETDEL opens its own
// (and still brings the letter), after which a check is served on a kept one.
void ReuseTest::keptConnectionCarriesRepeatableRequests() {
    QFETCH(bool, tls);
    World w(tls ? &signed_ : nullptr, authority_.certFile);
    QVERIFY(w.check());
    QVERIFY(w.letter("2026/03/01 10:00:00"));
    std::string body;
    QVERIFY(w.send("GET", FetchFields(false, w.alpha, "taro", "taro-pw"), body));
    QVERIFY(w.send("GET", FetchFields(false, w.alpha, "taro", "taro-pw"), body));
    QCOMPARE(w.wire.connections(), 1);
    QVERIFY(w.send("GETDEL", FetchFields(true, w.alpha, "taro", "taro-pw"), body));
    QVERIFY2(body.find("title") != std::string::npos, body.c_str());
    QCOMPARE(w.wire.connections(), 2);
    QVERIFY(w.check());
    QCOMPARE(w.wire.connections(), 2);
}

void ReuseTest::idleConnectionClosedByTheService_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain HTTP") << false;
    QTest::newRow("TLS") << true;
}

// The service closes a kept connection idle for keepAliveSeconds; the
// client's next request, which would have reused it, is served on a new one.
void ReuseTest::idleConnectionClosedByTheService() {
    QFETCH(bool, tls);
    vm::service::ServiceConfig config;
    config.keepAliveSeconds = 1;
    World w(tls ? &signed_ : nullptr, authority_.certFile, config);
    QVERIFY(w.check());
    QCOMPARE(w.wire.openConnections(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.wire.openConnections(), 0, 10000);
    QVERIFY(w.check());
    QCOMPARE(w.wire.connections(), 2);
}

void ReuseTest::lostAnswerOnKeptConnection_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("sentAgain");
    // The service knows the send by its stamp: delivered once.
    QTest::newRow("a stamped send is sent again, delivered once") << "SENDWIN" << true;
    // libcurl reads the file again from its start for the second sending.
    QTest::newRow("a stamped send with a file likewise") << "SENDWIN+FILE" << true;
    // Without its stamp the service could not tell it from a new send.
    QTest::newRow("a send without a stamp is never sent again") << "SENDWIN-UNSTAMPED" << false;
    // It would take the copies the lost answer handed over, which the client
    // never stored: they must be answered again by a GET first.
    QTest::newRow("GETDEL is never sent again") << "GETDEL" << false;
    // Each confirmation is handed over once.
    QTest::newRow("GETFEEDBACK is never sent again") << "GETFEEDBACK" << false;
    QTest::newRow("a claim is never sent again") << "CLAIM" << false;
}

// The answer to the request after a check is lost on the way back and the
// kept connection closes, as when the service dies after acting on it.
void ReuseTest::lostAnswerOnKeptConnection() {
    QFETCH(QString, command);
    QFETCH(bool, sentAgain);
    const std::string cmd = command.toStdString();
    World w(nullptr, {});
    // Waiting for taro, posted around the listener.
    QVERIFY(PostForm(w.service->port(), "WbMessage.exe",
                     SendFields(w.alpha, "hanako", "hanako-pw", "taro%alpha", "2026/03/01 9:00:00"))
                .ok());
    QVERIFY(w.check());
    w.wire.loseNextAnswerOnKeptConnection();
    std::string body;
    bool ok = false;
    if (cmd.rfind("SENDWIN", 0) == 0) {
        QTemporaryDir files;
        if (cmd == "SENDWIN+FILE") {
            const std::string path = files.filePath("a.bin").toStdString();
            std::ofstream(path, std::ios::binary) << std::string(200000, 'a');
            w.tenpu.push_back(path);
        }
        ok = w.letter(cmd == "SENDWIN-UNSTAMPED" ? "" : "2026/03/01 10:00:00");
        QCOMPARE(w.service->count("letters"), 2LL);
        QCOMPARE(w.service->count("attachments"), cmd == "SENDWIN+FILE" ? 1LL : 0LL);
    } else if (cmd == "GETDEL") {
        ok = w.send(cmd, FetchFields(true, w.alpha, "taro", "taro-pw"), body);
        QVERIFY2(body.find("title") != std::string::npos, body.c_str());
    } else if (cmd == "GETFEEDBACK") {
        ok = w.send(cmd, CollectFields(w.alpha, "hanako", "hanako-pw"), body);
    } else {
        HttpPost claim;  // as ClaimReport posts it: not marked repeatable
        claim.url = w.client.url(w.host, kWbClaim);
        claim.fields = Joined(ClaimFields(w.alpha, "spam"));
        ok = w.curl.post(claim).ok;
        QCOMPARE(w.service->count("claims"), 1LL);
    }
    QVERIFY(ok);
    QCOMPARE(w.wire.answerLost(), sentAgain);
    // A multipart body names its parts; only the send is one here.
    const std::string named =
        cmd == "SENDWIN+FILE" ? "name=\"COMMAND\"" : "COMMAND=" + cmd.substr(0, cmd.find('-'));
    QCOMPARE(Occurrences(w.wire.sent(), named), size_t(sentAgain ? 2 : 1));
}

void ReuseTest::keptConnectionHoldsToItsKey_data() {
    QTest::addColumn<bool>("authoritySigned");
    QTest::addColumn<bool>("firstPinned");
    QTest::newRow("pinned key, then another key pinned") << false << true;
    QTest::newRow("verified by the authority, then another key pinned") << true << false;
}

// A check kept its connection; the pin for the host then changes: the next
// request is refused in a handshake of its own, the server receives no
// request line, and the first pin serves again.
void ReuseTest::keptConnectionHoldsToItsKey() {
    QFETCH(bool, authoritySigned);
    QFETCH(bool, firstPinned);
    const TestCertificate& presented = authoritySigned ? signed_ : selfSigned_;
    TlsServer server(
        presented, [](const httplib::Request&) { return kOkAnswer; }, true);
    std::map<std::string, std::string> pins;
    CurlTransport curl({}, TlsOptions{authority_.certFile, [&](const std::string& hostPort) {
                                          const auto it = pins.find(hostPort);
                                          return it == pins.end() ? std::string() : it->second;
                                      }});
    std::vector<std::string> tenpu;
    ServiceClient client(curl, tenpu);
    client.setDirectoryHost("https://" + server.host());
    const auto check = [&] {
        std::string body, status;
        return client.SendHTTP("CHECK", server.host(), {"COMMAND=CHECK"}, body, status);
    };
    if (firstPinned) pins[server.host()] = presented.pin();
    QVERIFY(check());
    QCOMPARE(server.requestLines().size(), size_t(1));
    pins[server.host()] = otherSelfSigned_.pin();
    QVERIFY(!check());
    QCOMPARE(server.requestLines().size(), size_t(1));
    if (firstPinned)
        pins[server.host()] = presented.pin();
    else
        pins.clear();
    QVERIFY(check());
    QCOMPARE(server.requestLines().size(), size_t(2));
}

// A client trusting another authority (the stores are handed to OpenSSL
// behind libcurl's back, so libcurl cannot tell them apart) never gets the
// connection the first client verified: it is refused, and the server
// receives no request line from it.
void ReuseTest::keptConnectionHoldsToItsAuthority() {
    TlsServer server(
        signed_, [](const httplib::Request&) { return kOkAnswer; }, true);
    const auto check = [&](const std::string& caFile) {
        CurlTransport curl({}, TlsOptions{caFile, {}});
        std::vector<std::string> tenpu;
        ServiceClient client(curl, tenpu);
        client.setDirectoryHost("https://" + server.host());
        std::string body, status;
        return client.SendHTTP("CHECK", server.host(), {"COMMAND=CHECK"}, body, status);
    };
    QVERIFY(check(authority_.certFile));
    QVERIFY(!check(otherAuthority_.certFile));
    QCOMPARE(server.requestLines().size(), size_t(1));
}

void ReuseTest::serverThatClosesAfterEachAnswer_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("HTTP/1.0 answer")
        << QString::fromStdString(LoopbackServer::Http(200, kOkAnswer));
    // libcurl keeps such a connection, and finds it closed at the next request.
    QTest::newRow("HTTP/1.1 answer that does not say it closes")
        << QString::fromStdString("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  std::to_string(kOkAnswer.size()) + "\r\n\r\n" + kOkAnswer);
}

// An older server that answers once per connection and closes.
void ReuseTest::serverThatClosesAfterEachAnswer() {
    QFETCH(QString, answer);
    const std::string bytes = answer.toStdString();
    LoopbackServer server([&](const std::string&) { return LoopbackServer::Reply{bytes}; });
    CurlTransport curl;
    std::vector<std::string> tenpu;
    ServiceClient client(curl, tenpu);
    for (const char* command : {"CHECK", "GET", "GETDEL", "CHECK"}) {
        std::string body, status;
        QVERIFY2(client.SendHTTP(command, server.host(), {std::string("COMMAND=") + command}, body,
                                 status),
                 command);
    }
    QCOMPARE(server.requests().size(), size_t(4));
}

QTEST_GUILESS_MAIN(ReuseTest)
#include "tst_reuse.moc"
