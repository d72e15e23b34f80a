// The client over TLS on loopback: certificates checked against an authority,
// a self-signed server trusted by pinning its key, a changed key refused
// before any request byte, no fallback to HTTP, nothing secret in clear.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

#include "attachfiles/AttachmentDownloader.h"
#include "core/Cp932.h"
#include "core/Texts.h"
#include "protocol/HostOperations.h"
#include "protocol/ServiceClient.h"
#include "protocol/TrustAskingTransport.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/TlsRig.h"
#include "transport/CurlTransport.h"

using namespace vm;
using namespace vmtest;

namespace {

const std::string kPassword = "pw-7c1e9a";
const std::string kBodyText = "body-5d02b8";

// The few answers the account check, a fetch and a download need; GETHOST
// names `accountHost` as the account's host.
TlsServer::Answer Service(std::function<std::string()> accountHost) {
    return [accountHost](const httplib::Request& req) -> std::string {
        if (req.path == "/bn/WbTenpu.exe") return "attached bytes";
        const std::string command = req.get_param_value("COMMAND");
        if (command == "GETHOST") return "x\tOK(PGM)\r\nTOHOST=" + accountHost() + "\tTOUSER=u1";
        if (command == "GET") return "x\tOK(PGM)\r\nfetched";
        return "x\tOK(PGM)\r\n";
    };
}

// One member's client: the real transport, its pins in a map.
struct Member {
    std::map<std::string, std::string> pins;
    CurlTransport curl;
    std::vector<std::string> tenpu;
    ServiceClient client{curl, tenpu};
    Connection conn;
    HostOperations hosts{client, conn, {}};

    explicit Member(const std::string& directory, const std::string& caFile = {})
        : curl({}, TlsOptions{caFile, [this](const std::string& hostPort) {
                                  const auto it = pins.find(hostPort);
                                  return it == pins.end() ? std::string() : it->second;
                              }}) {
        client.setDirectoryHost(directory);
        conn.siteName = "demo";
        conn.nickname = "taro";
        conn.curPass = kPassword;
    }
    bool check(std::string& msg) { return hosts.ExecTest(msg); }
};

}  // namespace

class TlsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    TestCertificate authority_, signed_, selfSigned_, otherSelfSigned_;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        authority_ = TestCertificate::Make(dir_, "Test Authority", nullptr, true);
        signed_ = TestCertificate::Make(dir_, "signed", &authority_);
        selfSigned_ = TestCertificate::Make(dir_, "self");
        otherSelfSigned_ = TestCertificate::Make(dir_, "other");
    }
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }

    void trustedAuthorityRound();
    void authorityFileReadOnce();
    void untrustedGivesTheCertificate();
    void pinnedKeyIsTrusted();
    void otherKeyThanPinnedIsRefused_data();
    void otherKeyThanPinnedIsRefused();
    void hostSpeakingOnlyHttpIsRefused();
    void nothingSecretInClear();
    void sessionsAreResumed();
};

// Sign-in check, a fetch and a download, all over HTTPS.
void TlsTest::trustedAuthorityRound() {
    std::string account;
    TlsServer server(signed_, Service([&] { return account; }));
    account = server.host();
    Member m("https://" + server.host(), authority_.certFile);
    std::string msg;
    QVERIFY2(m.check(msg), msg.c_str());
    QCOMPARE(m.conn.host, server.host());
    std::string body;
    QVERIFY(m.client.SendHTTP("GET", m.conn.host, {"COMMAND=GET"}, body, msg));
    QCOMPARE(body, std::string("fetched"));
    QTemporaryDir start;
    AttachmentDownloader downloader(m.client, start.path().toStdString());
    msg.clear();
    downloader.DownloadTenpu(m.conn.host, "u1", "1", "a.txt", msg);
    QVERIFY2(msg.empty(), msg.c_str());
    // Saved under a stamped name (GetUniqName).
    const QStringList saved = QDir(start.filePath("ATTACH")).entryList({"a_*.txt"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    QFile file(start.filePath("ATTACH/" + saved.front()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("attached bytes"));
    const std::vector<std::string> lines = server.requestLines();
    QCOMPARE(lines.size(), size_t(4));  // GETHOST, CHECK, GET, the download
    QCOMPARE(lines.back(), std::string("GET /bn/WbTenpu.exe"));
}

// The CA file is read once for the process, not for every connection (the
// system's bundle took about 15 ms each): gone after the first request, it
// still serves the next ones, of any transport.
void TlsTest::authorityFileReadOnce() {
    std::string account;
    TlsServer server(signed_, Service([&] { return account; }));
    account = server.host();
    const QString copy = dir_.filePath("authority-read-once.crt");
    QVERIFY(QFile::copy(QString::fromStdString(authority_.certFile), copy));
    std::string msg;
    {
        Member first("https://" + server.host(), copy.toStdString());
        QVERIFY2(first.check(msg), msg.c_str());
    }
    QVERIFY(QFile::remove(copy));
    Member second("https://" + server.host(), copy.toStdString());
    QVERIFY2(second.check(msg), msg.c_str());
    QCOMPARE(server.requestLines().size(), size_t(4));
}

// The system trusts no self-signed certificate: the result names it, with the
// fingerprint of its key, and the server saw no request.
void TlsTest::untrustedGivesTheCertificate() {
    TlsServer server(selfSigned_, Service([] { return std::string(); }));
    CurlTransport curl;
    HttpPost post;
    post.url = "https://" + server.host() + "/bn/WbMessage.exe?";
    post.fields = {"COMMAND=CHECK", "USERPASS=" + kPassword};
    const HttpResult r = curl.post(post);
    QVERIFY(!r.ok);
    QCOMPARE(int(r.failure), int(HttpResult::Failure::Untrusted));
    QVERIFY(!r.requestSent);
    QCOMPARE(r.certificate.hostPort, server.host());
    QCOMPARE(r.certificate.fingerprint, selfSigned_.pin());
    QVERIFY2(r.certificate.subject.find("self") != std::string::npos,
             r.certificate.subject.c_str());
    QVERIFY(!r.certificate.notBefore.empty());
    QVERIFY(!r.certificate.notAfter.empty());
    QVERIFY(server.requestLines().empty());
}

// Trusting the key (the asking transport pins it) lets the same check through
// on the retry; once pinned, no more asking.
void TlsTest::pinnedKeyIsTrusted() {
    std::string account;
    TlsServer server(selfSigned_, Service([&] { return account; }));
    account = server.host();
    Member m("https://" + server.host());
    int asked = 0;
    TrustAskingTransport asking(m.curl, [&](const PresentedCertificate& c) {
        ++asked;
        m.pins[c.hostPort] = c.fingerprint;
        return true;
    });
    ServiceClient client(asking, m.tenpu);
    client.setDirectoryHost("https://" + server.host());
    HostOperations hosts(client, m.conn, {});
    std::string msg;
    QVERIFY2(hosts.ExecTest(msg), msg.c_str());
    QCOMPARE(asked, 1);
    QCOMPARE(m.pins[server.host()], selfSigned_.pin());
    QVERIFY2(hosts.ExecTest(msg), msg.c_str());
    QCOMPARE(asked, 1);
    QCOMPARE(server.requestLines().size(), size_t(4));
}

void TlsTest::otherKeyThanPinnedIsRefused_data() {
    QTest::addColumn<bool>("authoritySigned");
    // A pin holds even where the system would trust the certificate.
    QTest::newRow("another self-signed key") << false;
    QTest::newRow("a key the authority signed") << true;
}

// With a pin set, another key fails in the handshake: both fingerprints are
// named and the server received no request line.
void TlsTest::otherKeyThanPinnedIsRefused() {
    QFETCH(bool, authoritySigned);
    const TestCertificate& presented = authoritySigned ? signed_ : otherSelfSigned_;
    TlsServer server(presented, Service([] { return std::string(); }));
    Member m("https://" + server.host(), authority_.certFile);
    m.pins[server.host()] = selfSigned_.pin();
    std::string msg;
    QVERIFY(!m.check(msg));
    QVERIFY2(msg.find(selfSigned_.pin()) != std::string::npos, msg.c_str());
    QVERIFY2(msg.find(presented.pin()) != std::string::npos, msg.c_str());
    QVERIFY(server.requestLines().empty());
}

// The directory (HTTPS) names a host that speaks only HTTP: the check is
// refused there, and not one byte of a request line reached it.
void TlsTest::hostSpeakingOnlyHttpIsRefused() {
    httplib::Server plain;
    std::atomic<int> handled{0};
    plain.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++handled;
        res.set_content("x\tOK(PGM)\r\n", "text/plain");
    });
    const int plainPort = plain.bind_to_any_port("127.0.0.1");
    std::thread plainThread([&] { plain.listen_after_bind(); });
    {
        ForwardingListener recording(plainPort);
        TlsServer directory(signed_, Service([&] { return recording.host(); }));
        Member m("https://" + directory.host(), authority_.certFile);
        std::string msg;
        QVERIFY(!m.check(msg));
        QCOMPARE(m.conn.host, recording.host());
        QVERIFY2(msg.find(texts().notTls) != std::string::npos, msg.c_str());
        const std::string sent = recording.sent();
        QVERIFY(!sent.empty());  // the client did try there, in TLS
        QVERIFY(sent.find("POST") == std::string::npos);
        QVERIFY(sent.find("HTTP/1.") == std::string::npos);
        QVERIFY(sent.find(kPassword) == std::string::npos);
    }
    TlsServer::StopServer(plain, plainThread);
    QCOMPARE(handled.load(), 0);
}

// A capture on the path between client and server: the password and a
// body's text are not in it.
void TlsTest::nothingSecretInClear() {
    std::string account;
    TlsServer server(signed_, Service([&] { return account; }));
    ForwardingListener capture(server.port());
    account = capture.host();
    Member m("https://" + capture.host(), authority_.certFile);
    std::string msg;
    QVERIFY2(m.check(msg), msg.c_str());
    std::string body;
    QVERIFY2(m.client.SendHTTP("SENDWIN", m.conn.host,
                               {"COMMAND=SENDWIN", "USERPASS=" + kPassword, "HONBUN=" + kBodyText},
                               body, msg),
             msg.c_str());
    const std::string sent = capture.sent();
    QVERIFY(sent.size() > 1000);  // three exchanges went through it
    QVERIFY(sent.find(kPassword) == std::string::npos);
    QVERIFY(sent.find(kBodyText) == std::string::npos);
    QVERIFY(sent.find("USERPASS") == std::string::npos);
}

// Each request makes its own connection; the second and later resume the
// first's TLS session, whichever transport object makes them. Every
// handshake, resumed or not, still pays one key exchange: the client offers
// X25519 first, whatever the system's configuration puts first (P-384 on some
// machines, several times slower).
void TlsTest::sessionsAreResumed() {
    std::string account;
    TlsServer server(signed_, Service([&] { return account; }));
    account = server.host();
    Member first("https://" + server.host(), authority_.certFile);
    Member second("https://" + server.host(), authority_.certFile);
    std::string msg;
    QVERIFY2(first.check(msg), msg.c_str());
    QVERIFY2(second.check(msg), msg.c_str());
    QCOMPARE(server.requestLines().size(), size_t(4));
    QCOMPARE(server.resumedSessions(), 3L);
    QCOMPARE(server.keyExchangeGroups(), std::set<std::string>{"x25519"});
}

QTEST_GUILESS_MAIN(TlsTest)
#include "tst_tls.moc"
