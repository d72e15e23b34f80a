// The requests as they reach a server: request line, headers, both body forms,
// failures of the exchange, and staying responsive while a request waits.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <memory>
#include <thread>

#include "core/Cp932.h"
#include "core/Texts.h"
#include "protocol/ClaimOperations.h"
#include "protocol/ServiceClient.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/LoopbackServer.h"
#include "support/PeakMemory.h"
#include "support/RecordingLogSink.h"
#include "transport/CurlTransport.h"
#include "transport/JobRunner.h"

using namespace vm;
using namespace vmtest;
using vmtest::B;

namespace {

// The part up to CR LF is the answer's status line, with OK(PGM) after a tab; SendHTTP reports
// success on it and hands the caller what follows, here "body".
const std::string kOkAnswer = "x\tOK(PGM)\r\nbody";

// The handler gets the raw request and ignores it, so tests using it look at server.requests()
// afterwards for what was sent.
LoopbackServer::Reply Ok(const std::string&) {
    return {LoopbackServer::Http(200, kOkAnswer)};
}

// One captured request, cut up by Parse. The same header lookups also serve the parts of a
// multipart body, see MultipartParts.
struct Request {
    QByteArray head;  // request line and headers, CR LF separated
    QByteArray body;
    QByteArray requestLine() const { return head.left(head.indexOf("\r\n")); }
    // Splitting at LF leaves a CR at the end of a line, which is why the lookups below trim.
    // mid(1) drops the request line.
    QList<QByteArray> headers() const { return head.split('\n').mid(1); }
    // Compares the whole line, case included, so it pins the exact spelling of name and value. Use
    // hasHeaderNamed or header() where the name's case may vary.
    bool hasHeader(const QByteArray& line) const {
        for (QByteArray h : headers())
            if (h.trimmed() == line) return true;
        return false;
    }
    // The colon is part of the match, so a longer name that merely starts with this one does not
    // count.
    bool hasHeaderNamed(const QByteArray& name) const {
        for (QByteArray h : headers())
            if (h.toLower().startsWith(name.toLower() + ":")) return true;
        return false;
    }
    // The first match wins. A header that is absent and one with a blank value both give an empty
    // array; hasHeaderNamed tells them apart.
    QByteArray header(const QByteArray& name) const {
        for (QByteArray h : headers())
            if (h.toLower().startsWith(name.toLower() + ":"))
                return h.mid(name.size() + 1).trimmed();
        return {};
    }
};

// Cuts at the first blank line, so blank lines inside a multipart body stay in the body. The raw
// text must contain that blank line; the 4 skipped bytes are its CR LF CR LF.
Request Parse(const std::string& raw) {
    const QByteArray all = B(raw);
    const int end = all.indexOf("\r\n\r\n");
    return {all.left(end), all.mid(end + 4)};
}

struct Part {
    QByteArray disposition;
    QByteArray type;
    QByteArray content;
};

// Walks from delimiter to delimiter and returns the parts in the order they were sent, which
// multipart() relies on to find fields before files.
QList<Part> MultipartParts(const Request& r) {
    const QByteArray type = r.header("Content-Type");
    // 9 is the length of "boundary=". In the body each delimiter is the declared boundary with two
    // more dashes in front.
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
    QList<Part> parts;
    int at = r.body.indexOf(boundary);
    while (at >= 0) {
        const int start = at + boundary.size();
        // The closing delimiter is the boundary followed by "--"; no part comes after it.
        if (r.body.mid(start, 2) == "--") break;
        const int next = r.body.indexOf(boundary, start);
        // Between two delimiters lie CR LF, the part, CR LF. Starting 2 bytes in and taking 4
        // fewer removes exactly those, so a CR LF belonging to the content itself survives.
        const QByteArray chunk = r.body.mid(start + 2, next - start - 4);  // CR LF both sides
        const int headEnd = chunk.indexOf("\r\n\r\n");
        // headers() discards the first line, so a filler line takes the place of the request line;
        // without it the part's first header would be lost.
        Request h{"-\r\n" + chunk.left(headEnd), {}};
        parts.push_back(
            {h.header("Content-Disposition"), h.header("Content-Type"), chunk.mid(headEnd + 4)});
        at = next;
    }
    return parts;
}

// Holds byte arrays rather than std::string so that QCOMPARE can print CP932 bytes when a
// comparison fails.
struct Outcome {
    bool ok = false;
    QByteArray status;
    QByteArray body;
};

// Runs one exchange in the calling thread and returns when it has ended. The fields are complete
// "NAME=value" strings, unescaped; their order is the order on the wire.
Outcome Send(ServiceClient& client, const std::string& command, const std::string& host,
             const std::vector<std::string>& fields) {
    // A recognisable starting value: a failure that left the caller's body alone would show up as
    // "untouched", where failedExchange expects the error text.
    std::string body = "untouched";
    std::string status;
    const bool ok = client.SendHTTP(command, host, fields, body, status);
    return {ok, B(status), B(body)};
}

// Only the time-out test waits out a stall; every other exchange keeps the
// program's own limits, so a busy machine does not fail it.
HttpTimeouts ShortStall() {
    // The second figure is the stall limit in milliseconds; 1000 is what appears as "1 秒" in the
    // status silentServerTimesOut expects.
    return HttpTimeouts{2000, 1000};
}

}  // namespace

// Qt Test runs the private slots in declaration order and pairs each test with the slot of the
// same name plus _data, once per row. Each test builds its own server, transport and client, so no
// connection or outcome carries over between rows.
class WireTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls a slot of this name after each test function and each data row, so something
    // left behind is reported against the row that caused it.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void requestLineAndHeaders_data();
    void requestLineAndHeaders();
    void noCookieSurvives();
    void formBody_data();
    void formBody();
    void multipart_data();
    void multipart();
    void sendwinWithoutFilesIsForm();
    void failedExchange_data();
    void failedExchange();
    void unresolvableHostIsNamed();
    void silentServerTimesOut();
    void tricklingAnswerMeetsTheDeadline();
    void answerIsBoundedAndNotCopied();
    void getReturnsRawBytes();
    void jobsStayResponsiveAndEndInAnswerOrder();
    void claimReport_data();
    void claimReport();
};

// The command given to SendHTTP picks the server program: GET goes to WbMessage.exe, GETDYN to
// WbUpdate.exe. The column names must match the QFETCH names in the test.
void WireTest::requestLineAndHeaders_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::newRow("message program") << "GET" << QByteArray("POST /bn/WbMessage.exe? HTTP/1.0");
    QTest::newRow("dynamic host program")
        << "GETDYN" << QByteArray("POST /bn/WbUpdate.exe? HTTP/1.0");
}

void WireTest::requestLineAndHeaders() {
    QFETCH(QString, command);
    QFETCH(QByteArray, requestLine);
    LoopbackServer server(Ok);
    CurlTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);

    const Outcome out = Send(client, command.toStdString(), server.host(), {"COMMAND=X"});
    QVERIFY(out.ok);
    // Exactly one request also rules out a silent retry or a probing request beforehand.
    QCOMPARE(server.requests().size(), size_t(1));
    const Request r = Parse(server.requests()[0]);
    QCOMPARE(r.requestLine(), requestLine);
    QVERIFY2(r.hasHeader("Accept: text/html, */*"), r.head.constData());
    QVERIFY2(r.hasHeader("User-Agent: Mozilla/3.0 (compatible; Indy Library)"), r.head.constData());
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(r.header("Host"), B(server.host()));
    // libcurl can add "Expect: 100-continue" to a POST by itself and then hold back the body while
    // waiting for an interim answer, so its absence is checked.
    QVERIFY2(!r.hasHeaderNamed("Expect"), r.head.constData());
    QCOMPARE(r.body, QByteArray("COMMAND=X"));
}

// Both requests go through the same client and transport, and the cookie's Path=/ covers the
// second request, so a cookie kept from the first answer would be sent there.
void WireTest::noCookieSurvives() {
    LoopbackServer server([](const std::string&) {
        return LoopbackServer::Reply{
            LoopbackServer::Http(200, kOkAnswer, "Set-Cookie: SID=42; Path=/\r\n")};
    });
    CurlTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    QVERIFY(Send(client, "CHECK", server.host(), {"COMMAND=CHECK"}).ok);
    QVERIFY(Send(client, "CHECK", server.host(), {"COMMAND=CHECK"}).ok);
    QCOMPARE(server.requests().size(), size_t(2));
    for (const std::string& raw : server.requests()) QVERIFY(!Parse(raw).hasHeaderNamed("Cookie"));
}

void WireTest::formBody_data() {
    QTest::addColumn<QByteArray>("value");  // CP932
    QTest::addColumn<QByteArray>("encoded");
    // The two characters are 8E F3 and 90 4D in CP932. 4D is the letter M, and since escaping
    // works byte by byte, it goes out unescaped although it is half of a character.
    QTest::newRow("japanese bytes, trail byte letter kept")
        << B(jp("受信")) << QByteArray("%8E%F3%90M");
    // The first "=" separates name from value; later ones belong to the value and are escaped.
    QTest::newRow("equals sign in the value arrives whole")
        << QByteArray("a=b=c") << QByteArray("a%3Db%3Dc");
    QTest::newRow("percent") << QByteArray("50%") << QByteArray("50%25");
    QTest::newRow("space becomes plus") << QByteArray("a b") << QByteArray("a+b");
    QTest::newRow("ampersand") << QByteArray("a&b") << QByteArray("a%26b");
    // Stricter than common URL encoders, which leave "-", "_", "." and "~" alone. Replacing the
    // encoder with a library's would change these bytes.
    QTest::newRow("punctuation all escaped, upper-case hex")
        << QByteArray("-_.~*\n") << QByteArray("%2D%5F%2E%7E%2A%0A");
    QTest::newRow("empty value") << QByteArray() << QByteArray();
}

// The value sits between two plain fields, so a value that broke out of its field or swallowed the
// next separator would spoil the comparison.
void WireTest::formBody() {
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, encoded);
    LoopbackServer server(Ok);
    CurlTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);

    QVERIFY(Send(client, "CHECK", server.host(),
                 {"COMMAND=CHECK", "TITLE=" + value.toStdString(), "TO_X=z"})
                .ok);
    QCOMPARE(Parse(server.requests().at(0)).body, "COMMAND=CHECK&TITLE=" + encoded + "&TO_X=z");
}

void WireTest::multipart_data() {
    QTest::addColumn<QStringList>("files");  // "-" marks a file that does not exist
    QTest::addColumn<int>("fileParts");      // -1: nothing is sent
    QTest::newRow("two files, in list order") << QStringList{"a.bin", "添付.bin"} << 2;
    // A message without one of its files is not sent at all.
    QTest::newRow("a missing file stops the send") << QStringList{"a.bin", "-", "添付.bin"} << -1;
    QTest::newRow("first file missing: nothing posted") << QStringList{"-", "a.bin"} << -1;
}

// Covers the multipart body down to its bytes, and the refusal to send when a listed file is
// missing. The files and the list are ready before the client is built.
void WireTest::multipart() {
    QFETCH(QStringList, files);
    QFETCH(int, fileParts);
    QTemporaryDir dir;
    // The explicit length keeps the zero byte from ending the array: A, 0, CR, LF, b, i, n, FF
    // make 8. Zero, CR LF and FF would reveal text handling of file content.
    const QByteArray contentA("A\0\r\nbin\xff", 8);
    const QByteArray contentB("second file");
    {
        // The inner scope closes both files, which flushes them to disk before the client reads
        // them.
        QFile a(dir.filePath("a.bin"));
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(contentA);
        QFile b(dir.filePath("添付.bin"));
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(contentB);
    }
    std::vector<std::string> tenpu;
    // The list holds full paths in UTF-8. "-" becomes a path that was never created.
    for (const QString& f : files)
        tenpu.push_back(dir.filePath(f == "-" ? "missing.bin" : f).toStdString());

    LoopbackServer server(Ok);
    CurlTransport transport;
    ServiceClient client(transport, tenpu);
    // Must exist before the send, because the missing file is reported in the log.
    RecordingLogSink log;
    // TITLE is given with an ordinary "%" but is expected back with the full-width "％": in the
    // multipart form the sign is replaced, whereas the form body escapes it as %25.
    const std::vector<std::string> fields = {"FROMHOST=h",      "FROMUSER=u",
                                             "COMMAND=SENDWIN", "TITLE=50%" + jp("割引"),
                                             "HONBUN=a=b",      "USERPASS=pw"};
    if (fileParts < 0) {
        QVERIFY(!Send(client, "SENDWIN", server.host(), fields).ok);
        // Holds even where a.bin comes before the missing file: the list is checked before
        // anything goes out, so no partial message reaches the server.
        QVERIFY(server.requests().empty());
        QVERIFY(log.contains("Error : " + dir.filePath("missing.bin").toStdString()));
        return;
    }
    QVERIFY(Send(client, "SENDWIN", server.host(), fields).ok);

    const Request r = Parse(server.requests().at(0));
    QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
    const QList<Part> parts = MultipartParts(r);
    // For the two-file row, 6 fields and 2 files make 8 parts.
    QCOMPARE(parts.size(), int(fields.size()) + fileParts);
    const QList<QByteArray> names = {"FROMHOST", "FROMUSER", "COMMAND",
                                     "TITLE",    "HONBUN",   "USERPASS"};
    const QList<QByteArray> values = {"h", "u", "SENDWIN", B(jp("50％割引")), "a=b", "pw"};
    // The values arrive raw here: "a=b" keeps its equals sign without %3D, as multipart parts are
    // not form-encoded.
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(parts[i].disposition, "form-data; name=\"" + names[i] + "\"");
        QCOMPARE(parts[i].content, values[i]);
    }
    // File parts follow the fields and are named FILE0, FILE1 in list order. The filename is the
    // whole path from the list, converted from UTF-8 to CP932.
    for (int i = 0; i < fileParts; ++i) {
        const Part& p = parts[names.size() + i];
        QCOMPARE(p.disposition, "form-data; name=\"FILE" + QByteArray::number(i) +
                                    "\"; filename=\"" + B(Utf8ToCp932(tenpu[i])) + "\"");
        QCOMPARE(p.type, QByteArray("application/octet-stream"));
        QCOMPARE(p.content, files[i] == "a.bin" ? contentA : contentB);
    }
}

// The same command as in multipart(), but with an empty file list: the attachments decide the body
// form, not SENDWIN alone.
void WireTest::sendwinWithoutFilesIsForm() {
    LoopbackServer server(Ok);
    CurlTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    QVERIFY(Send(client, "SENDWIN", server.host(), {"FROMHOST=h", "COMMAND=SENDWIN"}).ok);
    const Request r = Parse(server.requests().at(0));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(r.body, QByteArray("FROMHOST=h&COMMAND=SENDWIN"));
}

// Each cause completes the status text right after the host, hence the leading space in each.
void WireTest::failedExchange_data() {
    QTest::addColumn<int>("httpStatus");  // 0: nothing listens
    QTest::addColumn<QString>("cause");   // after "接続エラー : <host>"
    QTest::newRow("not found") << 404 << " が HTTP 404 を返しました";
    QTest::newRow("server error") << 500 << " が HTTP 500 を返しました";
    QTest::newRow("redirect is not followed") << 302 << " が HTTP 302 を返しました";
    QTest::newRow("connection refused") << 0 << " に接続できません";
}

void WireTest::failedExchange() {
    QFETCH(int, httpStatus);
    QFETCH(QString, cause);
    // Every status carries the Location header, though it matters for 302. The target is relative,
    // so a followed redirect would come back to this server and be counted.
    LoopbackServer server([&](const std::string&) {
        return LoopbackServer::Reply{
            LoopbackServer::Http(httpStatus, kOkAnswer, "Location: /bn/Other.exe?\r\n")};
    });
    CurlTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    const LoopbackServer::RefusingHost refusing;
    // In the row with status 0 the request goes to the refusing host, while the server still runs
    // to show that it was not contacted.
    const std::string host = httpStatus ? server.host() : refusing.host();

    const Outcome out = Send(client, "GET", host, {"COMMAND=GET"});
    QVERIFY(!out.ok);
    // texts() and the status are CP932 while the causes are UTF-8 in this source, so the cause is
    // converted before joining.
    QCOMPARE(out.status,
             B(texts().setsuzokuError + " : " + host + Utf8ToCp932(cause.toStdString())));
    QCOMPARE(out.body, B(texts().setsuzokuError));
    // One request for 302 proves that the redirect was not followed.
    QCOMPARE(server.requests().size(), size_t(httpStatus ? 1 : 0));
    // An answer came, or nothing reached a server: either way nothing unknown.
    QVERIFY(!client.outcomeUnknown());
}

void WireTest::unresolvableHostIsNamed() {
    CurlTransport transport(ShortStall());
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    // The .invalid top-level domain is reserved and never resolves, so the test does not depend on
    // the network it runs in.
    const std::string host = "no-such-host.invalid";
    const Outcome out = Send(client, "GET", host, {"COMMAND=GET"});
    QVERIFY(!out.ok);
    QCOMPARE(out.status,
             B(texts().setsuzokuError + " : " + host + Utf8ToCp932(" の名前を解決できません")));
    // Without an address nothing was sent, so the server cannot have acted on the request.
    QVERIFY(!client.outcomeUnknown());
}

void WireTest::silentServerTimesOut() {
    LoopbackServer server([](const std::string&) { return LoopbackServer::Reply{{}, 0, true}; });
    CurlTransport transport(ShortStall());
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    QElapsedTimer clock;
    clock.start();
    const Outcome out = Send(client, "GET", server.host(), {"COMMAND=GET"});
    QVERIFY(!out.ok);
    QCOMPARE(out.status, B(texts().setsuzokuError + " : " + server.host() +
                           Utf8ToCp932(" から応答がありません (1 秒)")));
    // The server read the whole request and said nothing: it may have acted.
    QVERIFY(client.outcomeUnknown());
    // A request another thread makes meanwhile (a job beside it) that meets a
    // host nobody listens on leaves this thread's outcome as it was.
    std::thread([&] {
        // This failure alone would set "nothing unknown", as failedExchange shows; if the outcome
        // were shared between threads, it would wipe out the time-out recorded above.
        const LoopbackServer::RefusingHost refusing;
        std::string body, status;
        client.SendHTTP("GET", refusing.host(), {"COMMAND=GET"}, body, status);
    }).join();
    QVERIFY(client.outcomeUnknown());
    // Ends after the (injected) one-second stall, not at once and not much later.
    QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 5000,
             QByteArray::number(clock.elapsed()).constData());
}

// An answer that trickles a byte at a time never stalls, so only the overall
// deadline ends it, and the status names the host and the deadline.
void WireTest::tricklingAnswerMeetsTheDeadline() {
    LoopbackServer server([](const std::string&) {
        // 200 bytes at 200 ms each would take about 40 seconds, far past the deadline, while each
        // gap stays well under the one-second stall limit.
        const std::string body(200, 'x');
        LoopbackServer::Reply r{LoopbackServer::Http(200, body)};
        // What precedes the body is the HTTP head; its length tells afterBlock from which byte on
        // to slow down.
        const size_t head = r.bytes.size() - body.size();
        r.block = 1;
        // The head at once, then the body a byte every 200 ms.
        r.afterBlock = [head](size_t sent) {
            if (sent >= head) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        return r;
    });
    HttpTimeouts t = ShortStall();
    // The status names whole seconds, rounded down: 1500 ms is reported as 1 秒.
    t.deadlineMs = 1500;
    CurlTransport transport(t);
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    const Outcome out = Send(client, "GET", server.host(), {"COMMAND=GET"});
    QVERIFY(!out.ok);
    QCOMPARE(out.status, B(texts().setsuzokuError + " : " + server.host() +
                           Utf8ToCp932(" との通信が 1 秒以内に終わりませんでした")));
}

// The answer the client reads is bounded, and read without copies of it:
// an endless one ends at the bound with the host named; a long one that
// fits takes at most twice its size on the way to the caller's body.
void WireTest::answerIsBoundedAndNotCopied() {
    {
        // A length of -1 makes the stream endless, so the exchange can end only on the client's
        // side.
        LoopbackServer endless(
            [](const std::string&) { return LoopbackServer::Streamed("x\tOK(PGM)\r\n", -1, 'r'); });
        HttpTimeouts t;
        // 1024 * 1024 bytes is the "1 MB" in the expected status.
        t.maxAnswerBytes = 1024 * 1024;
        CurlTransport transport(t);
        std::vector<std::string> tenpu;
        ServiceClient client(transport, tenpu);
        const Outcome out = Send(client, "GET", endless.host(), {"COMMAND=GET"});
        QVERIFY(!out.ok);
        QCOMPARE(out.status, B(texts().setsuzokuError + " : " + endless.host() +
                               Utf8ToCp932(" の応答が大きすぎます (上限 1 MB)")));
    }
    // Large enough to stand out from other memory use, yet it has to fit within the default answer
    // limit, since the transport below is built without options.
    constexpr long long kBody = 48LL * 1024 * 1024;
    LoopbackServer server(
        [&](const std::string&) { return LoopbackServer::Streamed("x\tOK(PGM)\r\n", kBody, 'r'); });
    CurlTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    RecordingLogSink log;  // the trace is written, as in the program
    // A peak never falls, so the growth is measured from here. The endless case runs first under
    // its 1 MB bound; a large exchange before this point would raise the baseline and hide copies.
    const long long before = PeakBytes();
    std::string body, status;
    QVERIFY(client.SendHTTP("GET", server.host(), {"COMMAND=GET"}, body, status));
    // The status line is not counted: the caller's body is exactly what followed it.
    QCOMPARE(static_cast<long long>(body.size()), kBody);
    // At most 96 MB of growth for a 48 MB answer. Where the platform gives no usable peak, the
    // size check above still applies.
    if (kPeakIsMeaningful)
        QVERIFY2(PeakBytes() - before <= 2 * kBody,
                 qPrintable(QString::number(PeakBytes() - before)));
}

// get() hands back the answer's bytes without looking for a status line, unlike SendHTTP.
void WireTest::getReturnsRawBytes() {
    // 00, 01, P, K, CR, LF, FE make 7 bytes; without the length the string would be empty.
    const std::string file("\x00\x01PK\r\n\xfe", 7);
    LoopbackServer server(
        [&](const std::string&) { return LoopbackServer::Reply{LoopbackServer::Http(200, file)}; });
    CurlTransport transport;
    const HttpResult r = transport.get("http://" + server.host() +
                                       "/bn/WbTenpu.exe?FILE=%82%a0 a&b.txt&TOUSER=u&TONO=7");
    QVERIFY(r.ok);
    QCOMPARE(B(r.bytes), B(file));
    const Request req = Parse(server.requests().at(0));
    // Existing escapes such as %82%a0 pass through with their lower-case hex, and "&" keeps
    // separating. Just the raw space is changed, to %20 and not to "+" as in a form body.
    QCOMPARE(req.requestLine(),
             QByteArray("GET /bn/WbTenpu.exe?FILE=%82%a0%20a&b.txt&TOUSER=u&TONO=7 HTTP/1.0"));
    QVERIFY(req.hasHeader("User-Agent: Mozilla/3.0 (compatible; Indy Library)"));
}

// Requests run as jobs block only their worker: the thread that started
// them keeps running its timers, and a fast request started during a slow
// one ends first (a nested wait would have held it until the slow one ended).
void WireTest::jobsStayResponsiveAndEndInAnswerOrder() {
    LoopbackServer server([](const std::string& raw) {
        // The handler tells the two jobs apart by their body and delays the slow answer by 1500
        // ms.
        const bool slow = raw.find("COMMAND=SLOW") != std::string::npos;
        return LoopbackServer::Reply{LoopbackServer::Http(200, kOkAnswer), slow ? 1500 : 0};
    });
    CurlTransport transport;  // the slow answer must not count as a stall
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    JobRunner jobs;

    int ticks = 0;
    QTimer ticker;
    // Counts on the starting thread's event loop; a wait that blocked this thread would stop the
    // count.
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QStringList finished;
    bool firstOk = false, secondOk = false;
    const std::string host = server.host();
    jobs.run([&] { firstOk = Send(client, "CHECK", host, {"COMMAND=SLOW"}).ok; },
             [&] { finished << "first"; });
    // By now the slow request has been under way for about 200 ms and has some 1300 ms to go, so
    // the fast one overlaps it.
    QTimer::singleShot(200, [&] {
        jobs.run([&] { secondOk = Send(client, "CHECK", host, {"COMMAND=FAST"}).ok; },
                 [&] { finished << "second"; });
    });
    // Waits while processing events, which the ticker and the single shot need. The locals
    // captured by reference must outlive both jobs, so the results are read after both have ended.
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 2; }, 30000));

    QVERIFY(firstOk);
    QVERIFY(secondOk);
    QCOMPARE(finished, (QStringList{"second", "first"}));
    // 1500 ms would allow about 75 ticks of 20 ms; asking for more than 10 leaves room for a
    // loaded machine.
    QVERIFY2(ticks > 10, QByteArray::number(ticks).constData());
}

// The place of OK(PGM) decides: before the tab the report is accepted, after it, where SendHTTP's
// answers have it, refused. With a 404 or 302 the page text does not count at all.
void WireTest::claimReport_data() {
    QTest::addColumn<QByteArray>("reply");  // raw HTTP; empty: the server drops the connection
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("accepted") << B(LoopbackServer::Http(200, "OK(PGM)\t")) << true
                              << B(jp("報告完了"));
    QTest::newRow("refused") << B(LoopbackServer::Http(200, "x\tOK(PGM)")) << false
                             << B(jp("報告は受け付けられませんでした"));
    QTest::newRow("404 with OK(PGM) in its page")
        << B(LoopbackServer::Http(404, "OK(PGM)")) << false << B(jp("報告エラー"));
    QTest::newRow("redirect is not followed")
        << B(LoopbackServer::Http(302, "OK(PGM)", "Location: /bn/WbClaim.exe?\r\n")) << false
        << B(jp("報告エラー"));
    QTest::newRow("dropped connection") << QByteArray() << false << B(jp("報告エラー"));
}

// The claim report goes out like every form request, to the claim program.
void WireTest::claimReport() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, message);
    LoopbackServer server(
        [reply](const std::string&) { return LoopbackServer::Reply{reply.toStdString()}; });
    CurlTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    // ClaimReport takes no host argument, so the client has to be told where the directory host is
    // before the call.
    client.setDirectoryHost(server.host());
    TArMastData rec;
    rec.set(slot::ToUser, "7");
    // The percent sign, and the slashes, colons and spaces in the values below, check that record
    // values are escaped: "%" must arrive as %25.
    rec.set(slot::ToName, "taro%demo");
    rec.set(slot::FromSite, "demo");
    rec.set(slot::FromName, "hanako");
    rec.set(slot::Soushinbi, "2026/03/01 09:59:59");
    rec.set(slot::Title, "Hi");
    rec.set(slot::Honbun, "a b");
    std::string msg;
    QCOMPARE(ClaimReport(client, rec, {true, true, ""}, msg), accepted);
    QCOMPARE(B(msg), message);

    // Holds for the dropped connection too: the report is not sent again, which could file it
    // twice.
    QCOMPARE(server.requests().size(), size_t(1));
    const Request r = Parse(server.requests()[0]);
    QCOMPARE(r.requestLine(), QByteArray("POST /bn/WbClaim.exe? HTTP/1.0"));
    QVERIFY2(r.hasHeader("Accept: text/html, */*"), r.head.constData());
    QVERIFY2(r.hasHeader("User-Agent: Mozilla/3.0 (compatible; Indy Library)"), r.head.constData());
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // Pins the order of the fields as well. TOLIST, KANKEI and SHUBETSU are sent although empty,
    // and CLAIM carries two CP932 texts joined by a tab (%09).
    QCOMPARE(r.body, QByteArray("COMMAND=CLAIM&TOLIST=&TOUSER=7&TONAME=taro%25demo&FROMSITE=demo"
                                "&FROMNAME=hanako&FROMDATE=2026%2F03%2F01+09%3A59%3A59&TITLE=Hi"
                                "&HONBUN=a+b&KANKEI=&SHUBETSU="
                                "&CLAIM=%8A%D6%8CW%95s%90%B3%09%8E%ED%95%CA%95s%90%B3&COMMENT="));
}

// Starts a QCoreApplication without a GUI, which supplies the event loop for the job test. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(WireTest)
#include "tst_wire.moc"
