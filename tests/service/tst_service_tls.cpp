// The service over TLS: requests answered with the limits of plain HTTP,
// clients stalled in the handshake closed at the deadline without holding
// up the others, the certificate command, and the fingerprint serve prints.
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "AdminCommands.h"
#include "KeyPin.h"
#include "PipeSignalHeld.h"
#include "ServiceFixture.h"
#include "TlsClient.h"

using namespace vmtest;
using vm::service::Site;

namespace {

// Connections held open at once in each row of stalledHandshakes.
constexpr int kStalled = 32;
// Given to the shared server and used again for the time limits: with 2, stalled connections must
// close no sooner than 1900 ms after the first was opened, and within 8000 ms of the wait for
// them.
constexpr int kDeadlineSeconds = 2;

// Runs a service command inside the test process, with empty input, and returns its exit code.
// Normal output is dropped; the error text is copied out only when err is given.
int Cli(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::istringstream in;
    std::ostringstream out, problems;
    const int code = vm::service::RunCommandLine(args, in, out, problems);
    if (err) *err = problems.str();
    return code;
}

// A file that cannot be opened reads as an empty string, so callers compare with content they
// expect and not just for a successful read.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The whole request as text, ready to be written to a socket. Content-Length counts the bytes of
// the encoded body, and the blank line ends the head.
std::string Post(int port, const Fields& fields) {
    const std::string body = FormBody(fields);
    return "POST /bn/WbMessage.exe? HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded"
           "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nHost: localhost:" + std::to_string(port) +
           "\r\n\r\n" + body;
}

// A request without nickname or password, used throughout as a sign of life. It needs the site
// alpha, which initTestCase and ServeProcess both create.
Fields GetHost() {
    return {{"COMMAND", "GETHOST"}, {"TOSITE", "alpha"}};
}

// A POST of `fields` through libcurl, the client's library, to `url`:
// trusting `caFile` and, when given, only the key of `pin`. http is 0 when
// no answer came.
Reply CurlPost(const std::string& url, int port, const std::string& caFile,
               const std::string& pin = {}) {
    // Owned by a smart pointer so that the handle is freed on return, whatever the transfer did.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::string body = FormBody(GetHost());
    const std::string resolve = "localhost:" + std::to_string(port) + ":127.0.0.1";
    curl_slist* hosts = curl_slist_append(nullptr, resolve.c_str());
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_RESOLVE, hosts);
    // The certificate is self-signed, so it serves as its own authority.
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
    if (!pin.empty()) curl_easy_setopt(curl.get(), CURLOPT_PINNEDPUBLICKEY, pin.c_str());
    // libcurl keeps only the pointer here, so body must live until the transfer is done.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    // The plus turns the lambda into a plain function pointer, which a variadic call like
    // curl_easy_setopt needs. Returning less than size * n would make libcurl abort the transfer.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* to) {
            static_cast<std::string*>(to)->append(p, size * n);
            return size * n;
        });
    Reply r;
    long http = 0;
    // When the transfer fails, for instance in the handshake or over the pin, http keeps its 0,
    // and callers read that as no answer.
    if (curl_easy_perform(curl.get()) == CURLE_OK)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &http);
    // Freed only now because libcurl does not copy the list and uses it during the transfer.
    curl_slist_free_all(hosts);
    r.http = int(http);
    r.content = QByteArray::fromStdString(answer);
    return r;
}

// velmora-service serve as an operator starts it, on a port of its own.
class ServeProcess {
  public:
    // The data folder and the site are made first, in this process, so that serve finds them when
    // it starts. Port 0 lets the system choose a free port; port() then reads it from the log.
    explicit ServeProcess(const QStringList& extra) {
        dataDir_ = dir_.path().toStdString();
        Cli({"init", "--data", dataDir_});
        Cli({"add-site", "alpha", "--data", dataDir_});
        // Log lines and error messages arrive in one stream, so waitFor() and output() cover both.
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(VELMORA_SERVICE,
                    QStringList{"serve", "--listen", "127.0.0.1:0", "--data", dir_.path()} + extra);
    }
    // Asks the process to end, and kills it if it is still there after ten seconds. The last wait
    // collects the killed process before the members go.
    ~ServeProcess() {
        proc_.terminate();
        if (!proc_.waitForFinished(10000)) proc_.kill();
        proc_.waitForFinished(10000);
    }
    // Waits until the output holds `text` and a line end after it; the
    // output so far, or empty when it did not come (or the process ended).
    QByteArray waitFor(const QByteArray& text) {
        // At most 200 rounds of up to 100 ms, about 20 seconds. The text is looked for before the
        // state is checked, so output read in the last round still counts when the process has
        // ended.
        for (int i = 0; i < 200; ++i) {
            const qsizetype at = output_.indexOf(text);
            // Without the line end a chunk might stop in the middle of a value, and a port such as
            // 40001 could be read as 400.
            if (at >= 0 && output_.indexOf('\n', at) >= 0) return output_;
            if (proc_.state() == QProcess::NotRunning) break;
            proc_.waitForReadyRead(100);
            // Output is only added, never dropped, so a later call finds text that came earlier
            // without waiting.
            output_ += proc_.readAll();
        }
        return {};
    }
    // Waits up to 20 seconds for the process to end by itself. -1 means it is still running, which
    // matches none of the codes the tests expect. The rest of the output is read too, for output()
    // afterwards.
    int exitCode() {
        proc_.waitForFinished(20000);
        output_ += proc_.readAll();
        return proc_.state() == QProcess::NotRunning ? proc_.exitCode() : -1;
    }
    const QByteArray& output() const { return output_; }
    // The port from the log line "serving ... on 127.0.0.1:PORT as ...".
    int port() {
        const QByteArray out = waitFor("serving");
        const qsizetype at = out.indexOf("127.0.0.1:", out.indexOf("serving"));
        return at < 0 ? -1 : out.mid(at + 10, out.indexOf(' ', at) - at - 10).toInt();
    }

  private:
    // Declared before proc_, so it is destroyed after it: the folder is removed only when the
    // process that uses it is gone.
    QTemporaryDir dir_;
    std::string dataDir_;
    QProcess proc_;
    QByteArray output_;
};

// The value after `label` up to the end of its line.
QByteArray After(const QByteArray& text, const QByteArray& label) {
    // A missing label gives an empty result, which then fails the caller's comparison. The first
    // occurrence counts, and trimming removes the space after the colon.
    const qsizetype at = text.indexOf(label);
    if (at < 0) return {};
    const qsizetype from = at + label.size();
    return text.mid(from, text.indexOf('\n', from) - from).trimmed();
}

}  // namespace

// Most tests here share one certificate and one TLS server, both made in initTestCase. A test that
// stalls connections therefore closes its own ends and checks that the server still answers before
// the next test runs.
class TestServiceTls : public QObject {
    Q_OBJECT

    QTemporaryDir keys_;
    std::string cert_, key_;
    // A pointer because the server can be built only when the certificate files exist, which is
    // after the test object has been constructed.
    std::unique_ptr<ServiceWorld> w_;
    Site alpha_;

    std::string path(const char* name) const { return keys_.filePath(name).toStdString(); }
    // Of use only after initTestCase has filled in the two paths.
    vm::service::ServiceConfig tls() const {
        vm::service::ServiceConfig c;
        c.tlsCertFile = cert_;
        c.tlsKeyFile = key_;
        return c;
    }
    // A complete exchange with a new handshake, trusting just the test's own certificate. Many
    // tests end with it to show that the service survived what was done to it.
    Reply getHost(int port, const char* from = nullptr) {
        return TlsExchange(port, Post(port, GetHost()), cert_, "localhost", from);
    }

  private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can rely on the
    // files and the server.
    void initTestCase() {
        cert_ = path("cert.pem");
        key_ = path("key.pem");
        QCOMPARE(Cli({"make-cert", "--host", "localhost", "--cert", cert_, "--key", key_}), 0);
        vm::service::ServiceConfig c = tls();
        // 262144 bytes, or 0.25 MB, the figure that the refusal in limitsHold_data must name.
        // Change both together.
        c.maxRequestBytes = 256 * 1024;
        c.requestDeadlineSeconds = kDeadlineSeconds;
        c.timeoutSeconds = 30;  // only the deadline can end a stalled connection
        w_ = std::make_unique<ServiceWorld>(c);
        alpha_ = w_->addSite("alpha");
        w_->addMember(alpha_, "taro", "taro-pw");
        w_->addMember(alpha_, "hanako", "hanako-pw");
    }

    void sendFetchAndDownloadOverTls() {
        const int port = w_->port();
        // Must be the same in the header and in the body, and must not occur in the attached
        // bytes.
        const std::string boundary = "--------071421101234567";
        const std::string body = MultipartBody(
            SendFields(alpha_, "hanako", "hanako-pw", "taro%alpha", "2026/03/01 10:00:00"),
            {{"C:\\a.txt", "attached bytes"}}, boundary);
        Reply sent = TlsExchange(
            port,
            "POST /bn/WbMessage.exe? HTTP/1.0\r\nContent-Type: multipart/form-data; "
            "boundary=" +
                boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
            cert_);
        QVERIFY2(sent.ok(), sent.content.constData());
        // A plain fetch, not GETDEL, since only the columns for the download are wanted.
        Reply fetched =
            TlsExchange(port, Post(port, FetchFields(false, alpha_, "taro", "taro-pw")), cert_);
        QVERIFY2(fetched.ok(), fetched.content.constData());
        // Column 16 goes into TOUSER and column 6 into TONO. The file name is a.txt, without the
        // folder it was sent with.
        auto columns = Columns(Lines(fetched.body()).at(0));
        const std::string query =
            "FILE=a.txt&TOUSER=" + columns[16].toStdString() + "&TONO=" + columns[6].toStdString();
        Reply file = TlsExchange(port, "GET /bn/WbTenpu.exe?" + query + " HTTP/1.0\r\n\r\n", cert_);
        QCOMPARE(file.http, 200);
        QCOMPARE(file.content, QByteArray("attached bytes"));
    }

    // The limits of plain HTTP, over TLS (tst_service_badinput has them plain).
    void limitsHold_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("http");
        QTest::addColumn<QByteArray>("answer");  // a part of the content
        const std::string post = "POST /bn/WbMessage.exe? HTTP/1.0\r\n";
        const std::string tooLarge = sj("リクエストが大きすぎます (上限 0.25 MB)");
        auto row = [](const char* name, const std::string& req, int http, const std::string& a) {
            QTest::newRow(name) << B(req) << http << B(a);
        };
        // Four megabytes without a line end: the answer has to come although the header line is
        // never complete.
        row("header line without end", post + "X-Long: " + std::string(4 << 20, 'a'), 431, "431");
        std::string lines;
        // Each line is under a hundred bytes, so no single one is too long. It takes more than ten
        // thousand of them to pass 1 MiB, and only their sum breaks the limit.
        for (int i = 0; lines.size() < (1u << 20); ++i)
            lines += "X-Filler-" + std::to_string(i) + ": " + std::string(80, 'a') + "\r\n";
        row("a megabyte of header lines", post + lines + "\r\n", 431, "431");
        // 307200 bytes against the limit of 262144. Unlike a head that is too large, this is
        // answered with HTTP 200 and the refusal in the content.
        row("declared body over the limit",
            post + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(300 * 1024) + "\r\n\r\n" + std::string(300 * 1024, 'a'),
            200, tooLarge);
        // f is a hexadecimal digit, so all 4 MiB read as one chunk size whose line never ends. The
        // limit has to hold even though no chunk is ever complete.
        row("chunked body over the limit",
            "POST /bn/WbMessage.exe? HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded"
            "\r\nTransfer-Encoding: chunked\r\n\r\n" +
                std::string(4 << 20, 'f'),
            200, tooLarge);
    }
    void limitsHold() {
        QFETCH(QByteArray, request);
        QFETCH(int, http);
        QFETCH(QByteArray, answer);
        Reply r = TlsExchange(w_->port(), request.toStdString(), cert_);
        QCOMPARE(r.http, http);
        QVERIFY2(r.content.contains(answer), r.content.constData());
        // The refused request must not have harmed the server for the next client.
        QVERIFY(getHost(w_->port()).ok());
    }

    void stalledHandshakes_data() {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<bool>("drip");
        const std::string hello = ClientHello();
        // Half of more than 100 bytes reaches well past the five-byte TLS record header, so the
        // server has seen a handshake begin and is waiting for the rest.
        QVERIFY(hello.size() > 100);
        const QByteArray half = B(hello.substr(0, hello.size() / 2));
        QTest::newRow("connected, silent") << QByteArray() << false;
        QTest::newRow("half a ClientHello, then silent") << half << false;
        QTest::newRow("half a ClientHello, then a byte at a time") << half << true;
    }
    void stalledHandshakes() {
        QFETCH(QByteArray, opening);
        QFETCH(bool, drip);
        // Started before the first connection is opened, so the lower limit checked at the end
        // holds for all of them.
        QElapsedTimer sinceOpened;
        sinceOpened.start();
        std::vector<int> fds;
        for (int i = 0; i < kStalled; ++i) {
            fds.push_back(SendAndHold(w_->port(), opening.toStdString()));
            QVERIFY(fds.back() >= 0);
        }
        {
            // Lives in the inner block so that it is gone before the descriptors are closed;
            // otherwise it could write to a number that has been given to something else.
            std::unique_ptr<Dripper> dripper;
            if (drip) dripper = std::make_unique<Dripper>(fds, 300);
            // Asked while all 32 connections are still stalled: a server that did its handshakes
            // one after another would not get to this one in turn.
            Reply r = getHost(w_->port());
            QVERIFY2(r.ok(), r.content.constData());
            // Closed by the deadline, dripping or not (a margin for a busy machine).
            QCOMPARE(WaitClosed(fds, (kDeadlineSeconds + 6) * 1000), fds.size());
        }
        // The lower limit, 1900 ms with a little slack: a server that simply dropped unfinished
        // handshakes at once would pass the checks above but not this one.
        QVERIFY(sinceOpened.elapsed() >= kDeadlineSeconds * 1000 - 100);
        for (int fd : fds) ::close(fd);
        QVERIFY(getHost(w_->port()).ok());
    }

    void writeToAGoneClientOnlyFails() {
        // OpenSSL writes with write(): to a client that has gone that raises
        // SIGPIPE, which would end the whole service. Held, it only fails.
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ::close(pair[1]);
        {
            // Held only within this block. Without it the write below would end the test process
            // itself, as that is what SIGPIPE does by default.
            const vm::service::PipeSignalHeld quiet;
            QCOMPARE(::write(pair[0], "x", 1), ssize_t(-1));
            QCOMPARE(errno, EPIPE);
        }
        ::close(pair[0]);
        // Comes after quiet is gone, so it also shows that no held signal struck once the block
        // ended.
        Reply r = getHost(w_->port());  // still here
        QVERIFY2(r.ok(), r.content.constData());
    }

    void keyPinEncodings() {
        // SHA-256 of no bytes, a value known from outside: the encodings
        // the client will compare with.
        const vm::keypin::KeyPin pin = vm::keypin::PinOfPublicKey("");
        // Both forms write the same 32 bytes: curlPin in base64 behind the prefix libcurl expects,
        // hex as pairs of digits with colons between them.
        QCOMPARE(pin.curlPin, std::string("sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="));
        QCOMPARE(pin.hex, std::string("E3:B0:C4:42:98:FC:1C:14:9A:FB:F4:C8:99:6F:B9:24:27:AE:41:"
                                      "E4:64:9B:93:4C:A4:95:99:1B:78:52:B8:55"));
    }

    void keyPinOfPemText_data() {
        QTest::addColumn<QByteArray>("before");  // text ahead of the certificate
        QTest::addColumn<bool>("cut");           // the PEM cut in half
        QTest::newRow("the certificate alone") << QByteArray() << false;
        QTest::newRow("after other text, as in libcurl's certinfo")
            << QByteArray("Subject:CN = localhost\n") << false;
        QTest::newRow("cut short: none") << QByteArray() << true;
    }
    void keyPinOfPemText() {
        QFETCH(QByteArray, before);
        QFETCH(bool, cut);
        std::string pem = Slurp(cert_);
        // Half a PEM text has no END line. It must give no pin at all, not one made from part of a
        // certificate.
        if (cut) pem.resize(pem.size() / 2);
        auto pin = vm::keypin::PinOfCertificatePem(before.toStdString() + pem);
        QCOMPARE(pin.has_value(), !cut);
        if (pin) QCOMPARE(pin->curlPin, PublicKeyPinOf(cert_));
    }

    void makeCert_data() {
        QTest::addColumn<QString>("host");
        // The three kinds of host matter because a certificate stores names and IP addresses as
        // different kinds of entry, and clients check each in its own way.
        QTest::newRow("a DNS name") << "velmora.example.org";
        QTest::newRow("an IPv4 address") << "192.0.2.7";
        QTest::newRow("an IPv6 address") << "2001:db8::7";
    }
    void makeCert() {
        QFETCH(QString, host);
        QTemporaryDir dir;
        const std::string cert = dir.filePath("c.pem").toStdString();
        const std::string key = dir.filePath("k.pem").toStdString();
        // With this mask a file created in the usual way would get mode 0644, so 0600 can only
        // come from the command itself. The old mask is put back before the first check, because a
        // failing QCOMPARE returns at once.
        const mode_t mask = ::umask(022);  // would leave other files readable by all
        const int code =
            Cli({"make-cert", "--host", host.toStdString(), "--cert", cert, "--key", key});
        ::umask(mask);
        QCOMPARE(code, 0);
        for (const std::string& file : {cert, key}) {
            struct stat st {};
            QCOMPARE(::stat(file.c_str(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
        // The certificate names the host where clients look (its
        // subjectAltName), and is the pair of the key.
        FILE* f = std::fopen(cert.c_str(), "r");
        std::unique_ptr<X509, void (*)(X509*)> x(PEM_read_X509(f, nullptr, nullptr, nullptr),
                                                 X509_free);
        std::fclose(f);
        f = std::fopen(key.c_str(), "r");
        std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> k(
            PEM_read_PrivateKey(f, nullptr, nullptr, nullptr), EVP_PKEY_free);
        std::fclose(f);
        QVERIFY(x && k);
        const std::string h = host.toStdString();
        const int named = host.contains('.') && !host.at(0).isDigit()
                              ? X509_check_host(x.get(), h.c_str(), h.size(), 0, nullptr)
                              : X509_check_ip_asc(x.get(), h.c_str(), 0);
        // Compared with 1 and not just tested for truth, since these OpenSSL calls return negative
        // numbers for errors.
        QCOMPARE(named, 1);
        QCOMPARE(X509_check_private_key(x.get(), k.get()), 1);
        // A certificate that matched any host would pass the check above; this one rules that out.
        QCOMPARE(X509_check_host(x.get(), "other.example.org", 0, 0, nullptr), 0);
    }

    void makeCertRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // Code 2 stands for arguments that make no sense, code 1 for a sensible command that could
        // not be carried out.
        QTest::newRow("no host") << QStringList{"--cert", "c.pem", "--key", "new.pem"} << 2;
        QTest::newRow("two host names")
            << QStringList{"--host", "a.example b.example", "--cert", "c.pem", "--key", "new.pem"}
            << 2;
        QTest::newRow("the key file exists")
            << QStringList{"--host", "localhost", "--cert", "new.pem", "--key", "old.pem"} << 1;
        QTest::newRow("the certificate file exists")
            << QStringList{"--host", "localhost", "--cert", "old.pem", "--key", "new.pem"} << 1;
    }
    void makeCertRefusals() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QTemporaryDir dir;
        // The temporary stream is closed at the end of this statement, so "kept" is on disk before
        // the command runs.
        std::ofstream(dir.filePath("old.pem").toStdString()) << "kept";
        std::vector<std::string> line{"make-cert"};
        // Only arguments ending in .pem are file names and are moved into the temporary folder;
        // options and host names pass unchanged.
        for (const QString& a : args)
            line.push_back(a.endsWith(".pem") ? dir.filePath(a).toStdString() : a.toStdString());
        std::string err;
        QCOMPARE(Cli(line, &err), code);
        QVERIFY(!err.empty());
        // Nothing made, nothing overwritten.
        QCOMPARE(Slurp(dir.filePath("old.pem").toStdString()), std::string("kept"));
        // When one of the two files exists, the other must not be made either, so that no
        // certificate is left without its key or the other way round.
        QVERIFY(!QFile::exists(dir.filePath("new.pem")));
        QVERIFY(!QFile::exists(dir.filePath("c.pem")));
    }

    // serve as started from the command line: HTTPS with the options, and
    // the key's fingerprint at start (libcurl takes it as a pin); plain HTTP
    // without them.
    void serveCommand_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("with --tls-cert and --tls-key: HTTPS") << true;
        QTest::newRow("without: plain HTTP") << false;
    }
    void serveCommand() {
        QFETCH(bool, tls);
        ServeProcess serve(tls ? QStringList{"--tls-cert", QString::fromStdString(cert_),
                                             "--tls-key", QString::fromStdString(key_)}
                               : QStringList{});
        // Waits for the log line, so the requests below find the server listening.
        const int port = serve.port();
        QVERIFY2(port > 0, serve.output().constData());
        const std::string at = "localhost:" + std::to_string(port) + "/bn/WbMessage.exe?";
        // Both schemes are tried on the same port, and exactly one may succeed: HTTPS with the
        // options, HTTP without them.
        Reply https = CurlPost("https://" + at, port, cert_);
        Reply http = CurlPost("http://" + at, port, cert_);
        QCOMPARE(https.ok(), tls);
        QCOMPARE(http.ok(), !tls);
        QCOMPARE(http.http == 0, tls);  // no byte of an HTTP answer in clear
        if (!tls) {
            QVERIFY(!serve.output().contains("fingerprint"));
            return;
        }
        // Waiting for the hex line is enough for both values, as the fingerprint line is printed
        // before it.
        const QByteArray out = serve.waitFor("as hex:");
        const QByteArray pin = After(out, "public key fingerprint (SHA-256):");
        QCOMPARE(pin.toStdString(), PublicKeyPinOf(cert_));
        // 32 bytes of two digits with 31 colons between them, 95 characters.
        QCOMPARE(After(out, "as hex:").size(), 32 * 3 - 1);
        // The printed text is passed on unchanged, so an operator can copy it straight into a
        // client. The next request differs from this one in the pin alone.
        QVERIFY(CurlPost("https://" + at, port, cert_, pin.toStdString()).ok());
        // The pin is checked: another key's is refused.
        QCOMPARE(CurlPost("https://" + at, port, cert_,
                          "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")
                     .http,
                 0);
        QVERIFY(!out.contains("PRIVATE KEY"));
    }

    void serveRefusesTlsFilesItCannotUse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        const QString cert = keys_.filePath("cert.pem"), key = keys_.filePath("key.pem");
        // Half a pair of options is refused as a wrong command line with code 2; files that are
        // named but cannot be used give code 1.
        QTest::newRow("a certificate without its key") << QStringList{"--tls-cert", cert} << 2;
        QTest::newRow("a key without its certificate") << QStringList{"--tls-key", key} << 2;
        QTest::newRow("no such certificate file")
            << QStringList{"--tls-cert", keys_.filePath("none.pem"), "--tls-key", key} << 1;
        QTest::newRow("the key of another certificate")
            << QStringList{"--tls-cert", keys_.filePath("other-cert.pem"), "--tls-key", key} << 1;
        QTest::newRow("the key given as certificate")
            << QStringList{"--tls-cert", key, "--tls-key", key} << 1;
    }
    void serveRefusesTlsFilesItCannotUse() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        // Made by the first row that runs and then reused. The data function only names the path,
        // so the file need not exist when the rows are built.
        if (!QFile::exists(keys_.filePath("other-cert.pem")))
            QCOMPARE(Cli({"make-cert", "--host", "localhost", "--cert", path("other-cert.pem"),
                          "--key", path("other-key.pem")}),
                     0);
        ServeProcess serve(args);
        // A server that started in spite of the bad files would still be running after the wait
        // and give -1 here.
        QCOMPARE(serve.exitCode(), code);
        // The refusal must say something, but it must not print the key, even in the row where the
        // key file is given as the certificate.
        QVERIFY(!serve.output().isEmpty());
        QVERIFY(!serve.output().contains("PRIVATE KEY"));
    }
};

// Creates an application object without a GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestServiceTls)
#include "tst_service_tls.moc"
