// Bad input gets a clear refusal; the service keeps serving and nothing stored
// changes.
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "ServiceFixture.h"

using namespace vmtest;
using vm::service::Site;

namespace {

const std::string kDate = "2026/03/01 10:00:00";

// Builds the request text only and sends nothing. Content-Length comes from the body's real size,
// so the rows stay well framed even when the body itself is bad. The text does not depend on
// `port`, which is why many callers pass 0.
std::string RawPost(int port, const std::string& contentType, const std::string& body,
                    const std::string& program = "WbMessage.exe") {
    return "POST /bn/" + program + "? HTTP/1.0\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)port;
}

// A POST whose form body comes in chunks of `chunk` bytes.
std::string ChunkedPost(const std::string& body, size_t chunk) {
    // A body of 10 bytes with `chunk` 4 becomes chunks of 4, 4 and 2 bytes, then the zero chunk
    // that ends it; an empty body gives the zero chunk alone. `chunk` must be above 0, or the loop
    // never advances.
    std::string out =
        "POST /bn/WbMessage.exe? HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded"
        "\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunk) {
        const std::string part = body.substr(at, chunk);
        // Chunk sizes are hexadecimal in HTTP, so a part of 16 * 1024 bytes is announced as 4000.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// `n` bytes of header lines.
std::string HeaderLines(size_t n) {
    std::string out;
    for (int i = 0; out.size() < n; ++i)
        out += "X-Filler-" + std::to_string(i) + ": " + std::string(80, 'a') + "\r\n";
    return out;
}

// Sends `block` again and again, up to kKeepSending bytes or until the
// service has closed the connection; the bytes sent.
constexpr size_t kKeepSending = 64u << 20;
// A send may take only part of `block`, and the next one starts at its beginning again, so chunk
// framing is not kept; use it only where the service should have stopped reading. A result near
// kKeepSending means the peer kept taking bytes.
size_t KeepSending(int fd, const std::string& block) {
    size_t sent = 0;
    while (sent < kKeepSending) {
        // MSG_NOSIGNAL turns a send on a closed connection into an error return; without it
        // SIGPIPE would end the test process.
        ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    return sent;
}

}  // namespace

// Apart from declaredLengthOverTheLimitIsNotRead, the tests share the one service that
// initTestCase fills with a letter, its attachment and a claim. Bad requests are judged against
// that state: taro's fetch answer must stay equal to mailbox_. A new test must therefore not send
// taro a letter or otherwise change what he fetches.
class TestServiceBadInput : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceWorld> w_;
    Site alpha_;
    QByteArray mailbox_;  // taro's fetch answer body before any bad request
    // Taken from the stored letter and passed as TOUSER and TONO, so a download row can be right
    // in everything but the one value it tests.
    std::string user_, no_;

    // Also serves as the check that the service is still alive. Comparing with mailbox_ works only
    // as long as repeated fetches give the same body.
    Reply fetchTaro() {
        return PostForm(w_->port(), "WbMessage.exe?",
                        FetchFields(false, alpha_, "taro", "taro-pw"));
    }
    std::string form(const Fields& f) {
        return RawPost(w_->port(), "application/x-www-form-urlencoded", FormBody(f));
    }
    // Only builds the fields. The sender is always hanako, so a row varies just the password or
    // the recipients.
    Fields send(const std::string& pw, const std::string& to) {
        return SendFields(alpha_, "hanako", pw, to, kDate);
    }

  private slots:
    void initTestCase() {
        vm::service::ServiceConfig c;
        // The rows depend on these limits: 256 KiB is the 0.25 MB named in the refusal, four
        // attachments are one too many, and a comment of 1001 bytes is one byte too long.
        c.maxRequestBytes = 256 * 1024;
        c.maxAttachments = 3;
        c.timeoutSeconds = 1;
        c.claimMaxFieldBytes = 1000;
        c.claimsPerWindow = 1;
        w_ = std::make_unique<ServiceWorld>(c);
        alpha_ = w_->addSite("alpha");
        w_->addMember(alpha_, "taro", "taro-pw");
        w_->addMember(alpha_, "hanako", "hanako-pw");
        // Both members must exist before this send, since an unknown recipient is refused. The
        // attachment goes up as C:\a.txt but is later downloaded as a.txt.
        Reply sent =
            PostMultipart(w_->port(), send("hanako-pw", "taro%alpha"), {{"C:\\a.txt", "kept"}});
        QVERIFY(sent.ok());
        mailbox_ = fetchTaro().body();
        // The one claim this address may file in the window.
        QVERIFY(PostForm(w_->port(), "WbClaim.exe?", ClaimFields(alpha_, "first"))
                    .content.startsWith("OK(PGM)"));
        // Columns count from 0 in the first line of the answer.
        auto c6 = Columns(Lines(mailbox_).at(0));
        user_ = c6[16].toStdString();
        no_ = c6[6].toStdString();
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("http");
        QTest::addColumn<QByteArray>("status");  // empty: an HTTP error, no protocol text
        const std::string boundary = "XyZ";
        const std::string mp = "multipart/form-data; boundary=" + boundary;
        auto row = [](const char* name, const std::string& req, int http, const std::string& st) {
            QTest::newRow(name) << B(req) << http << B(st);
        };
        row("wrong password on send", form(send("guess", "taro%alpha")), 200,
            sj("ニックネームまたはパスワードが違います"));
        const std::string formHint = sj(" (宛先は「ニックネーム%サイト名」の形で書きます)");
        // The valid taro%alpha comes first, so a service that delivered while still checking the
        // list would raise the deliveries count that refused() compares.
        row("one unknown recipient stops the whole send",
            form(send("hanako-pw", "taro%alpha,nobody%alpha")), 200,
            sj("宛先が見つかりません: nobody%alpha") + formHint);
        row("recipient on an unknown site", form(send("hanako-pw", "taro%nowhere")), 200,
            sj("宛先が見つかりません: taro%nowhere") + formHint);
        row("nickname without site, not on the sender's site", form(send("hanako-pw", "nobody")),
            200, sj("宛先が見つかりません: nobody") + formHint);
        // Blanks around a comma count as no recipient at all, not as an unknown one with an empty
        // name.
        row("no recipient", form(send("hanako-pw", " , ")), 200, sj("宛先がありません"));
        row("unknown command", form({{"COMMAND", "DROPALL"}}), 200, sj("不明なコマンドです"));
        row("missing command", form({{"TOSITE", "alpha"}}), 200,
            sj("必要な項目がありません: COMMAND"));
        row("missing field", form({{"COMMAND", "GETHOST"}}), 200,
            sj("必要な項目がありません: TOSITE"));
        row("unknown program",
            "POST /bn/Other.exe? HTTP/1.0\r\nContent-Length: 11\r\n\r\nCOMMAND=GET", 200,
            sj("不明なプログラムです"));
        const std::string tooLarge = sj("リクエストが大きすぎます (上限 0.25 MB)");
        row("oversized request",
            form({{"COMMAND", "SENDWIN"}, {"HONBUN", std::string(300 * 1024, 'a')}}), 200,
            tooLarge);
        // Chunked bodies count against the same limit, framing included, and
        // several MiB of head never reach memory: the service stops reading.
        row("oversized chunked request",
            ChunkedPost(FormBody({{"COMMAND", "SENDWIN"}, {"HONBUN", std::string(4 << 20, 'a')}}),
                        16 * 1024),
            200, tooLarge);
        // The head is complete, so the refusal is a 200 with protocol text, unlike the endless
        // heads below, which get 431. No line end ever follows the size digits, so the service
        // cannot wait for a chunk size before refusing.
        row("chunk size line without end",
            "POST /bn/WbMessage.exe? HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                std::string(4 << 20, 'f'),
            200, tooLarge);
        row("request line without end", "POST /bn/" + std::string(4 << 20, 'a'), 431, "431\r\n");
        row("header line without end",
            "POST /bn/WbMessage.exe? HTTP/1.0\r\nX-Long: " + std::string(4 << 20, 'a'), 431,
            "431\r\n");
        // A proper end of head and a body follow, which leaves the total size of the header lines
        // as the reason to refuse.
        row("megabytes of header lines",
            "POST /bn/WbMessage.exe? HTTP/1.0\r\n" + HeaderLines(8 << 20) +
                "Content-Length: 11\r\n\r\nCOMMAND=GET",
            431, "431\r\n");
        row("garbled multipart", RawPost(0, mp, "--XyZ\r\nno headers here\r\n\r\nx\r\n--XyZ"), 200,
            sj("リクエストの形式が正しくありません"));
        row("multipart without parts", RawPost(0, mp, "hello"), 200,
            sj("リクエストの形式が正しくありません"));
        row("too many attachments",
            RawPost(0, mp,
                    MultipartBody(send("hanako-pw", "taro%alpha"),
                                  {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, boundary)),
            200, sj("添付ファイルが多すぎます (上限 3 件)"));
        // Text that is not CP932 is never stored: a stray lead byte would
        // swallow the TAB after it in a client's answer.
        const std::string notCp932 = sj("Shift_JIS として読めない文字があります: ");
        row("send with a title ending in a lead byte",
            form(SendFields(alpha_, "hanako", "hanako-pw", "taro%alpha", kDate, "Invoice\x82")),
            200, notCp932 + "TITLE");
        // 0x85 0x40 has the shape of a valid two-byte character, so checking lead and trail bytes
        // alone would let it through.
        row("send with an unassigned code in an addressee list",
            form(SendFields(alpha_, "hanako", "hanako-pw", "taro%alpha,\x85\x40%alpha", kDate)),
            200, notCp932 + "TOLIST");
        row("multipart send with a body ending in a lead byte",
            RawPost(0, mp,
                    MultipartBody(SendFields(alpha_, "hanako", "hanako-pw", "taro%alpha", kDate,
                                             "t", "body\x82"),
                                  {{"a.txt", "1"}}, boundary)),
            200, notCp932 + "HONBUN");
        row("attachment name not CP932",
            RawPost(
                0, mp,
                MultipartBody(send("hanako-pw", "taro%alpha"), {{"C:\\x\x82.txt", "1"}}, boundary)),
            200, notCp932 + "FILE");
        const std::string badClaim =
            FormBody({{"COMMAND", "CLAIM"}, {"CLAIM", "1"}, {"COMMENT", "spam\xFD"}});
        row("claim with a comment not CP932",
            "POST /bn/WbClaim.exe? HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded"
            "\r\nContent-Length: " +
                std::to_string(badClaim.size()) + "\r\n\r\n" + badClaim,
            200, notCp932 + "COMMENT");
        auto claim = [](const Fields& f) {
            return RawPost(0, "application/x-www-form-urlencoded", FormBody(f), "WbClaim.exe");
        };
        // The user's comment is capped; the copied fields are not (they are cut).
        Fields longComment = ClaimFields(alpha_, std::string(1001, 'a'));
        // This address has already used its one claim, so the size must be checked before the rate
        // for this text to come back.
        row("claim comment over its size", claim(longComment), 200,
            sj("クレーム報告の項目が長すぎます: COMMENT (上限 1000 バイト)"));
        // The comment is short and readable, so only the rate can refuse it. The row relies on the
        // claim filed in initTestCase still being inside the window.
        row("claim beyond the rate of its address", claim(ClaimFields(alpha_, "again")), 200,
            sj("クレーム報告が多すぎます。しばらくしてから送ってください"));
        auto get = [](const std::string& query) {
            return "GET /bn/WbTenpu.exe?" + query + " HTTP/1.0\r\n\r\n";
        };
        // The user id and number are real and the path ends in the stored name, so a service that
        // merely cut the path off would hand out the file instead of answering 404.
        row("download climbing out", get("FILE=../a.txt&TOUSER=" + user_ + "&TONO=" + no_), 404,
            sj("添付ファイルが見つかりません") + "\r\n");
        row("download with a backslash path",
            get("FILE=..\\..\\a.txt&TOUSER=" + user_ + "&TONO=" + no_), 404,
            sj("添付ファイルが見つかりません") + "\r\n");
        // The answer is the same as for a missing file, so it does not tell the caller that the
        // letter exists.
        row("download with a foreign user id", get("FILE=a.txt&TOUSER=x&TONO=" + no_), 404,
            sj("添付ファイルが見つかりません") + "\r\n");
        row("download without TONO", get("FILE=a.txt&TOUSER=" + user_), 404,
            sj("ファイル指定が正しくありません") + "\r\n");
        row("program fetched with GET", "GET /bn/WbMessage.exe? HTTP/1.0\r\n\r\n", 200,
            sj("このプログラムは GET では使えません"));
        row("not a protocol request", "GET /index.html HTTP/1.0\r\n\r\n", 404, "");
        row("not HTTP", "HELLO\r\n\r\n", 400, "");
    }
    void refused() {
        QFETCH(QByteArray, request);
        QFETCH(int, http);
        QFETCH(QByteArray, status);
        // Counted anew for each row, so a change made by one row does not fail the counts of the
        // rows after it.
        const long long letters = w_->count("letters"), copies = w_->count("deliveries"),
                        files = w_->count("attachments"), claims = w_->count("claims");
        Reply r = Exchange(w_->port(), request.toStdString());
        QCOMPARE(r.http, http);
        if (!status.isEmpty()) {
            QVERIFY(!r.content.contains("OK(PGM)"));
            // With 200 the refusal is the protocol status; with other codes the whole content is
            // compared, which is why those rows end in a line break.
            QCOMPARE(http == 200 ? r.status() : r.content, status);
        }
        // Still serving, and what was stored is as it was.
        QCOMPARE(fetchTaro().body(), mailbox_);
        QCOMPARE(Download(w_->port(), "a.txt", user_, no_).content, QByteArray("kept"));
        QCOMPARE(w_->count("letters"), letters);
        QCOMPARE(w_->count("deliveries"), copies);
        QCOMPARE(w_->count("attachments"), files);
        QCOMPARE(w_->count("claims"), claims);
    }

    void readingStopsAtTheRefusal() {
        // A chunked body past the limit, then a client that keeps sending:
        // the service answers and closes, so the sends soon fail instead of
        // being read (and dropped) until the request's deadline.
        std::string head =
            "POST /bn/WbMessage.exe? HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded"
            "\r\nTransfer-Encoding: chunked\r\n\r\n";
        // 10000 is hexadecimal for 65536. Four chunks carry 262144 bytes, exactly the limit, so
        // the fifth passes it even without counting the framing. No zero chunk follows, so the
        // answer cannot have waited for the body's end.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        int fd = SendAndHold(w_->port(), head + chunk + chunk + chunk + chunk + chunk);
        QVERIFY(fd >= 0);
        std::string answer;
        char buf[4096];
        for (long n; (n = RecvWithin(fd, buf, sizeof buf, 10)) > 0;) answer.append(buf, size_t(n));
        QVERIFY2(answer.find(sj("リクエストが大きすぎます")) != std::string::npos, answer.c_str());
        // Sending resumes only after the answer was read, because a reset caused by these bytes
        // could discard an answer still unread.
        const size_t sent = KeepSending(fd, chunk);
        ::close(fd);
        // What the socket buffers on both sides take before the reset comes.
        QVERIFY2(sent < kKeepSending / 4, std::to_string(sent).c_str());
        QCOMPARE(fetchTaro().body(), mailbox_);
    }

    void declaredLengthOverTheLimitIsNotRead() {
        // At the default limit (32 MiB): the library would skip what the
        // length declares, so the service must not hand it the body at all.
        ServiceWorld w;
        int fd = SendAndHold(w.port(),
                             "POST /bn/WbMessage.exe? HTTP/1.0\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: 1073741824"
                             "\r\n\r\n");
        QVERIFY(fd >= 0);
        const std::string block(0x10000, 'a');
        // The length declares 1 GiB, more than KeepSending offers, so a service that read on would
        // take all 64 MiB. The bound of 16 MiB also lies below the 32 MiB limit, so refusing only
        // after reading up to the limit fails too.
        const size_t sent = KeepSending(fd, block);
        std::string answer;
        char buf[4096];
        for (long n; (n = RecvWithin(fd, buf, sizeof buf, 10)) > 0;) answer.append(buf, size_t(n));
        ::close(fd);
        QVERIFY2(answer.find(sj("リクエストが大きすぎます")) != std::string::npos, answer.c_str());
        QVERIFY2(sent < kKeepSending / 4, std::to_string(sent).c_str());
    }

    void chunkedRequestWithinTheLimitIsTaken() {
        // Chunks of 7 bytes cut through names and values, so the service must join them before it
        // parses the form.
        Reply r = Exchange(w_->port(),
                           ChunkedPost(FormBody({{"COMMAND", "GETHOST"}, {"TOSITE", "alpha"}}), 7));
        QVERIFY2(r.ok(), r.content.constData());
    }

    void claimRateIsPerAddress() {
        // This address has used its claim; another one has not.
        const long long before = w_->count("claims");
        Reply r = Exchange(w_->port(),
                           RawPost(0, "application/x-www-form-urlencoded",
                                   FormBody(ClaimFields(alpha_, "from elsewhere")), "WbClaim.exe"),
                           "127.0.0.2");
        QVERIFY2(r.content.startsWith("OK(PGM)"), r.content.constData());
        QCOMPARE(w_->count("claims"), before + 1);
    }

    void slowClientIsDropped() {
        // Half a request, then silence: others are served meanwhile, and the
        // service gives up on the slow one after its time-out.
        int fd = SendAndHold(w_->port(),
                             "POST /bn/WbMessage.exe? HTTP/1.0\r\n"
                             "Content-Length: 100\r\n\r\nCOMMAND=");
        QVERIFY(fd >= 0);
        QCOMPARE(fetchTaro().body(), mailbox_);
        QElapsedTimer clock;
        clock.start();
        std::string answer;
        char buf[4096];
        for (long n; (n = RecvWithin(fd, buf, sizeof buf, 10)) > 0;) answer.append(buf, size_t(n));
        // The service's time-out is 1 second. The clock starts after taro's fetch, so the time
        // that took is not counted.
        QVERIFY(clock.elapsed() < 9000);
        // Closed, at most with a refusal: half a request is never taken as one.
        QVERIFY2(answer.find("OK(PGM)") == std::string::npos, answer.c_str());
        ::close(fd);
    }
};

QTEST_APPLESS_MAIN(TestServiceBadInput)
#include "tst_service_badinput.moc"
