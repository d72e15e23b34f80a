// SendHTTP's outcomes, log lines and wait popup, and the answer parser,
// against a recording transport.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/Texts.h"
#include "protocol/ServiceAnswer.h"
#include "protocol/ServiceClient.h"
#include "support/ByteLists.h"
#include "support/EndOfTest.h"
#include "support/RecordingLogSink.h"
#include "support/RecordingTransport.h"
#include "support/RecordingWait.h"

using namespace vm;
using namespace vmtest;
using vmtest::B;
using vmtest::Lines;
using vmtest::RecordingWait;

// Tests the path of a single request: GetResult splits an answer, SendHTTP builds and logs the
// request and reports its outcome, and SendToAccount adds the lookup and the one retry on top.
// Each test owns a transport with queued replies and a client built on it, and reads the recorded
// calls, log lines and popup events afterwards.
class SendHttpTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void getResult_data();
    void getResult();
    void outcomes_data();
    void outcomes();
    void dynamicHostRetry_data();
    void dynamicHostRetry();
    void dynamicHostRetryAsksTheAccountsDirectory();
    void emptyHostMakesNoRequest();
    void hostThatIsNoPlainHostIsNeverContacted();
    void waitPopup_data();
    void waitPopup();
    void sentNoteGoesWithTheSend();
    void formLogMasksPassword();
    void multipartPartsAndLog();
};

// The rule behind the rows: the status is the text from the first tab to CR LF, the body is what
// follows CR LF, and success means that the status contains OK(PGM).
void SendHttpTest::getResult_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    // Without CR LF everything after the tab is status, and nothing is left for the body.
    QTest::newRow("success without CR LF has an empty body")
        << QByteArray("x\tOK(PGM)") << true << QByteArray("OK(PGM)") << QByteArray();
    // The tab decides where the status begins, so without one it is empty and the answer fails.
    // The body is still found by its CR LF.
    QTest::newRow("no tab: empty status even with OK(PGM)")
        << QByteArray("OK(PGM)\r\nbody") << false << QByteArray() << QByteArray("body");
    QTest::newRow("OK(PGM) only in the body fails")
        << QByteArray("x\tNG\r\nOK(PGM)") << false << QByteArray("NG") << QByteArray("OK(PGM)");
    QTest::newRow("status keeps the text after OK(PGM)")
        << QByteArray("x\tOK(PGM)done\r\na\tb\r\nc\r\n") << true << QByteArray("OK(PGM)done")
        << QByteArray("a\tb\r\nc\r\n");
    // Later tabs belong to the status. OK(PGM) is not at its start here, so it is searched for and
    // not just compared as a prefix.
    QTest::newRow("status is everything after the first tab")
        << QByteArray("x\ty\tOK(PGM)\r\n") << true << QByteArray("y\tOK(PGM)") << QByteArray();
    QTest::newRow("case matters") << QByteArray("x\tok(pgm)\r\n") << false << QByteArray("ok(pgm)")
                                  << QByteArray();
    QTest::newRow("empty answer") << QByteArray() << false << QByteArray() << QByteArray();
}

void SendHttpTest::getResult() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    // Both outputs begin with old text, so the rows that expect an empty value also show that it
    // was cleared.
    std::string b = "old";
    std::string s = "old";
    QCOMPARE(GetResult(answer.toStdString(), b, s), ok);
    QCOMPARE(B(s), status);
    QCOMPARE(B(b), body);
}

void SendHttpTest::outcomes_data() {
    QTest::addColumn<bool>("exchangeOk");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    // When the exchange itself fails there is no body, and the connection error text is returned
    // in its place. The status then names the host.
    const QByteArray err = B(texts().setsuzokuError);
    QTest::newRow("accepted") << true << QByteArray("x\tOK(PGM)ok\r\nlines") << true
                              << QByteArray("OK(PGM)ok") << QByteArray("lines");
    QTest::newRow("refused: service's own text")
        << true << QByteArray("x\tNO USER\r\nlines") << false << QByteArray("NO USER")
        << QByteArray("lines");
    QTest::newRow("refused with empty status")
        << true << QByteArray("x\t\r\n") << false << QByteArray() << QByteArray();
    QTest::newRow("exchange failed")
        << false << QByteArray() << false << B(FailedExchangeText("h.example")) << err;
}

// Checks three views of one request: the returned values, the address used and the log.
void SendHttpTest::outcomes() {
    QFETCH(bool, exchangeOk);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    RecordingTransport transport;
    exchangeOk ? transport.answer(answer.toStdString()) : transport.fail(500);
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    RecordingLogSink log;
    std::string b = "old";
    std::string s = "old";
    QCOMPARE(client.SendHTTP("CHECK", "h.example", {"COMMAND=CHECK"}, b, s), ok);
    QCOMPARE(B(s), status);
    QCOMPARE(B(b), body);
    QCOMPARE(B(transport.calls.at(0).url), QByteArray("http://h.example/bn/WbMessage.exe?"));
    // The first three log lines describe the request and are skipped here. What follows differs:
    // an answered exchange logs a preview of up to 40 bytes and then the parsed message and value,
    // a failed one logs the transport's reason and the status shown to the user.
    const QList<QByteArray> expected =
        exchangeOk
            ? QList<QByteArray>{"Http Post........", answer.left(40), "msg:" + status,
                                "value:" + body}
            : QList<QByteArray>{"Http Post........", "exchange failed: scripted failure", status};
    QCOMPARE(Lines(log.lines).mid(3), expected);
}

void SendHttpTest::dynamicHostRetry_data() {
    QTest::addColumn<QByteArray>("dynamic");
    // Per request: a accepted, f exchange failed, r refused, s stopped by
    // the user, h the directory names new.example, n it names no host.
    QTest::addColumn<QByteArray>("script");
    // The order of hosts shows whether a lookup took place: one entry means none, two a lookup
    // without a retry, three a lookup and a retry.
    QTest::addColumn<QByteArrayList>("hosts");  // asked, in order
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("answeredBy");
    const QByteArray old = "old.example", dir = "dir.example", moved = "new.example";
    const QByteArray lost = B(FailedExchangeText("old.example"));
    QTest::newRow("answered at once: no lookup")
        << QByteArray("$k1") << QByteArray("a") << QByteArrayList{old} << true
        << QByteArray("OK(PGM)") << old;
    QTest::newRow("unreachable, no dynamic host: no lookup")
        << QByteArray() << QByteArray("f") << QByteArrayList{old} << false << lost << old;
    // Read letter by letter: f fails at old.example, h lets the directory name new.example, a
    // accepts there. That gives three hosts, and the answer counts as coming from the last.
    QTest::newRow("unreachable: one lookup, one retry at the new host")
        << QByteArray("$k1") << QByteArray("fha") << QByteArrayList{old, dir, moved} << true
        << QByteArray("OK(PGM)") << moved;
    QTest::newRow("unreachable at the new host too: no second lookup")
        << QByteArray("$k1") << QByteArray("fhf") << QByteArrayList{old, dir, moved} << false
        << B(FailedExchangeText("new.example")) << moved;
    // The second f is the lookup's own failure. It is not reported: the user is told about
    // old.example, the host the request was meant for.
    QTest::newRow("the lookup fails: the first failure is told")
        << QByteArray("$k1") << QByteArray("ff") << QByteArrayList{old, dir} << false << lost
        << old;
    QTest::newRow("the lookup names no host: no retry")
        << QByteArray("$k1") << QByteArray("fn") << QByteArrayList{old, dir} << false << lost
        << old;
    // A refusal is an answer, so the host is evidently where it should be and asking the directory
    // would gain nothing.
    QTest::newRow("refused: the host was reached, no lookup")
        << QByteArray("$k1") << QByteArray("r") << QByteArrayList{old} << false << QByteArray("NG")
        << old;
    // A stop also ends as a failed exchange but must not start further requests, so it is told
    // apart by its own flag and text.
    QTest::newRow("stopped by the user: no lookup")
        << QByteArray("$k1") << QByteArray("s") << QByteArrayList{old} << false
        << B(texts().tsuushinChuushi) << old;
}

// The one rule every request to the account's host follows (fetch, send,
// collection of confirmations).
void SendHttpTest::dynamicHostRetry() {
    QFETCH(QByteArray, dynamic);
    QFETCH(QByteArray, script);
    QFETCH(QByteArrayList, hosts);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, answeredBy);
    RecordingTransport transport;
    // One reply is queued for each letter, in the order the requests are expected.
    for (char c : script) {
        if (c == 'a') transport.answer("x\tOK(PGM)\r\nlines");
        if (c == 'f') transport.fail();
        if (c == 'r') transport.answer("x\tNG\r\n");
        if (c == 'h') transport.answer("x\tOK(PGM)\r\nnew.example\r\n");
        // The lookup succeeds, but its body is only a blank and a line end, which must not be
        // taken as a host.
        if (c == 'n') transport.answer("x\tOK(PGM)\r\n \r\n");
        if (c == 's') {
            // Built by hand since the stopped flag has to be set on top of an ordinary failure.
            HttpResult stopped{false, 0, {}, "stopped"};
            stopped.stopped = true;
            transport.replies.push_back(stopped);
        }
    }
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    client.setDirectoryHost("dir.example");
    QByteArrayList moves;
    // The handler receives the key without its $ together with the new host, which is why the
    // check below expects k1/new.example.
    client.setHostMovedHandler(
        [&](const std::string& key, const std::string& host) { moves << B(key + "/" + host); });
    Connection account;
    account.host = "old.example";
    account.dynamic = dynamic.toStdString();
    // The old host stands inside the request as well as in the account, so a retry that rewrote
    // its fields would be noticed.
    const std::vector<std::string> fields = {"COMMAND=GET", "FROMHOST=old.example"};
    std::string body, msg;
    AccountReply reply;
    QCOMPARE(client.SendToAccount("GET", account, fields, body, msg, &reply), accepted);
    QByteArrayList asked;
    // QUrl reduces each address to its host, leaving scheme and path out of the comparison.
    for (const auto& call : transport.calls)
        asked << QUrl(QString::fromStdString(call.url)).host().toLatin1();
    QCOMPARE(asked, hosts);
    QCOMPARE(B(msg), status);
    QCOMPARE(B(reply.host), answeredBy);
    // The retry repeats the request as it was: FROMHOST still names the old host.
    if (hosts.size() == 3) QCOMPARE(transport.calls[2].post.fields, fields);
    // The handler is told as soon as the directory names a host, even when the retry there fails,
    // as in fhf.
    QCOMPARE(moves, script.contains('h') ? QByteArrayList{"k1/new.example"} : QByteArrayList{});
    // A reply left over would mean that an expected request was not made.
    QVERIFY(transport.allRepliesUsed());
}

// A job's copy of the account names the directory the window held when the
// job started; the lookup asks that one, not the client's.
void SendHttpTest::dynamicHostRetryAsksTheAccountsDirectory() {
    RecordingTransport transport;
    transport.fail();
    transport.answer("x\tOK(PGM)\r\nnew.example\r\n");
    transport.answer("x\tOK(PGM)\r\n");
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    // Set to a different directory on purpose: a lookup that used the client's setting would go
    // here and fail the comparison of the address.
    client.setDirectoryHost("dir.example");
    Connection account;
    account.host = "old.example";
    account.dynamic = "$k1";
    account.directoryHost = "dir2.example";
    std::string body, msg;
    QVERIFY(client.SendToAccount("GET", account, {"COMMAND=GET"}, body, msg));
    // Call 0 is the failed request at the old host, call 1 the lookup and call 2 the retry.
    QCOMPARE(B(transport.calls.at(1).url), QByteArray("http://dir2.example/bn/WbUpdate.exe?"));
}

// An empty host ends the call before the transport or the popup is touched, with only the opening
// log line written.
void SendHttpTest::emptyHostMakesNoRequest() {
    RecordingTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    RecordingWait wait;
    client.setWaitIndicator(&wait);
    RecordingLogSink log;
    std::string b = "old";
    std::string s;
    QVERIFY(!client.SendHTTP("GET", "", {"COMMAND=GET"}, b, s));
    QCOMPARE(B(s), B(texts().hostMisettei));
    // The body keeps its old content, unlike after a failed exchange, where the error text is put
    // into it.
    QCOMPARE(B(b), QByteArray("old"));
    QVERIFY(transport.calls.empty());
    QVERIFY(wait.events.isEmpty());
    // The line ends in a blank because the host that would follow it is empty.
    QCOMPARE(Lines(log.lines), QList<QByteArray>{".SendHTTP GET "});
}

void SendHttpTest::hostThatIsNoPlainHostIsNeverContacted() {
    RecordingTransport transport;
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    // Each of these would change the meaning of an address built from it: a slash starts the path,
    // the part before @ is read as a user name, and line ends or blanks do not belong in a host.
    for (const char* host : {"evil.example/x?", "u@evil.example", "h\r\n", "a b"}) {
        std::string b;
        std::string s;
        QVERIFY(!client.SendHTTP("CHECK", host, {"COMMAND=CHECK"}, b, s));
        // The status gives the reason after the usual connection error.
        QCOMPARE(B(s), B(texts().setsuzokuError + jp(" : ホスト名が正しくありません")));
    }
    QVERIFY(transport.calls.empty());
}

// Whether the popup appears depends on the command alone and not on the outcome, so failing rows
// stand on both sides. GETHOST shows it and GETFEEDBACK does not, though both names begin with
// GET.
void SendHttpTest::waitPopup_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("exchangeOk");
    QTest::addColumn<bool>("shown");
    QTest::newRow("GET") << "GET" << true << true;
    QTest::newRow("GETDEL failing") << "GETDEL" << false << true;
    QTest::newRow("GETHOST") << "GETHOST" << true << true;
    QTest::newRow("SENDWIN") << "SENDWIN" << true << true;
    QTest::newRow("CHECK") << "CHECK" << true << false;
    QTest::newRow("GETDYN failing") << "GETDYN" << false << false;
    QTest::newRow("FEEDBACK") << "FEEDBACK" << true << false;
    QTest::newRow("GETFEEDBACK") << "GETFEEDBACK" << true << false;
}

void SendHttpTest::waitPopup() {
    QFETCH(QString, command);
    QFETCH(bool, exchangeOk);
    QFETCH(bool, shown);
    RecordingTransport transport;
    exchangeOk ? transport.answer("x\tOK(PGM)\r\n") : transport.fail();
    RecordingWait wait;
    QList<QByteArray> duringRequest;
    // The events are copied while the request is running. That shows the popup is already open by
    // then and still open, as the close must not be among them yet.
    transport.during = [&] { duringRequest = wait.events; };
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    client.setWaitIndicator(&wait);
    std::string b;
    std::string s;
    client.SendHTTP(command.toStdString(), "h", {"COMMAND=X"}, b, s);

    const QByteArray show = "show:" + B(jp("実行中　しばらくお待ちください"));
    QCOMPARE(duringRequest, shown ? QList<QByteArray>{show} : QList<QByteArray>{});
    // One that showed nothing closes nothing: it may run beside one that did.
    QCOMPARE(wait.events, shown ? (QList<QByteArray>{show, "close"}) : QList<QByteArray>{});
    // The directory's lookup has its own program; the other commands go to the message program.
    QCOMPARE(B(transport.calls.at(0).url)
                 .endsWith(command == "GETDYN" ? "/bn/WbUpdate.exe?" : "/bn/WbMessage.exe?"),
             true);
}

// Once a send has gone out whole the popup says it may have arrived; the note
// goes when the send ends, so a fetch still running beside it does not keep it.
void SendHttpTest::sentNoteGoesWithTheSend() {
    RecordingTransport transport;
    transport.answer("x\tOK(PGM)\r\n");
    RecordingWait wait;
    // Runs inside the exchange and plays the transport's part: it reports through the progress
    // callback of the request just recorded that the upload is complete.
    transport.during = [&] {
        TransferProgress sent;
        sent.direction = TransferProgress::Direction::Upload;
        sent.moved = sent.total = 10;
        sent.requestSent = true;
        transport.calls.back().post.progress(sent);
    };
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    client.setWaitIndicator(&wait);
    std::string b, s;
    QVERIFY(client.SendHTTP("SENDWIN", "h", {"COMMAND=SENDWIN"}, b, s));
    const QByteArray note =
        "note:" + B(jp("送信済みで応答を待っています。中止しても相手に届いている可能性があります"));
    // The empty note clears the text and has to come before the close.
    QCOMPARE(wait.events, (QList<QByteArray>{"show:" + B(jp("実行中　しばらくお待ちください")),
                                             note, "note:", "close"}));
}

void SendHttpTest::formLogMasksPassword() {
    RecordingTransport transport;
    transport.answer("x\tOK(PGM)\r\n");
    std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    RecordingLogSink log;
    // The password holds a second = and a %. Cutting at the last = instead of the first would
    // leave part of it readable in the log.
    const std::vector<std::string> fields = {"COMMAND=CHECK", "FROMNAME=nick", "USERPASS=Secret=1%",
                                             "TITLE=a b"};
    std::string b;
    std::string s;
    QVERIFY(client.SendHTTP("CHECK", "h", fields, b, s));
    // The form is logged as one entry with its lines joined by CR LF. The mask is eight stars here
    // and also for the shorter password in the multipart test, so it does not tell the length.
    QCOMPARE(
        Lines(log.lines).mid(0, 3),
        (QList<QByteArray>{".SendHTTP CHECK h", "url:http://h/bn/WbMessage.exe?",
                           "COMMAND=CHECK\r\nFROMNAME=nick\r\nUSERPASS=********\r\nTITLE=a b"}));
    QVERIFY(!log.anyLineHolds("Secret"));
    // The transport gets the caller's lines unchanged; it does the encoding.
    QCOMPARE(Lines(transport.calls.at(0).post.fields), Lines(fields));
    QVERIFY(transport.calls.at(0).post.body == HttpPost::Body::Form);
}

// Covers both ends of a send with attachments: a complete request, then one that is given up
// because a file is missing.
void SendHttpTest::multipartPartsAndLog() {
    QTemporaryDir dir;
    QFile f(dir.filePath("a.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // An empty file is enough, since it only has to be possible to open it.
    f.close();
    const std::string present = dir.filePath("a.txt").toStdString();
    const std::string missing = dir.filePath("gone.txt").toStdString();
    // The same path twice must be sent twice; the list is not reduced to distinct files.
    std::vector<std::string> tenpu = {present, present};
    RecordingTransport transport;
    transport.answer("x\tOK(PGM)\r\n");
    ServiceClient client(transport, tenpu);
    RecordingLogSink log;
    // The 39 bytes put the two-byte あ at bytes 40 and 41, exactly across the limit of the preview.
    const std::string longValue = std::string(39, 'v') + jp("あ") + "tail";
    const std::vector<std::string> fields = {"FROMHOST=h", "COMMAND=SENDWIN", "USERPASS=pw%1",
                                             "TITLE=" + longValue, "HONBUN=100%=a"};
    std::string b;
    std::string s;
    QVERIFY(client.SendHTTP("SENDWIN", "h", fields, b, s));

    QCOMPARE(
        Lines(log.lines).mid(0, 8),
        (QList<QByteArray>{
            ".SendHTTP SENDWIN h", B(jp("添付ファイル有り")), "url:http://h/bn/WbMessage.exe?",
            "val:FROMHOST str:h", "val:COMMAND str:SENDWIN", "val:USERPASS str:********",
            // 40 bytes would split あ: the preview stops before it
            "val:TITLE str:" + QByteArray(39, 'v'), "val:HONBUN str:100" + B(jp("％")) + "=a"}));
    QVERIFY(!log.anyLineHolds("pw"));
    const HttpPost& post = transport.calls.at(0).post;
    QVERIFY(post.body == HttpPost::Body::Multipart);
    // One part for each field, with the name cut off at the first =, so the value of HONBUN keeps
    // its own =.
    QCOMPARE(post.parts.size(), fields.size());
    QCOMPARE(B(post.parts[2].name), QByteArray("USERPASS"));
    // The real password is sent, unlike the stars in the log, but with its % replaced by ％ as in
    // every other part value.
    QCOMPARE(B(post.parts[2].value), "pw" + B(jp("％")) + "1");
    QCOMPARE(B(post.parts[4].value), "100" + B(jp("％")) + "=a");
    QCOMPARE(Lines(post.files), (QList<QByteArray>{B(present), B(present)}));

    // A file that cannot be opened: no request at all, and the status names it.
    tenpu = {present, missing, present};
    b = "untouched";
    // The client was built before the list was changed and still sees the missing file, so it
    // works on the caller's list and not on a copy.
    QVERIFY(!client.SendHTTP("SENDWIN", "h", fields, b, s));
    // Still the one call of the first send. The readable file ahead of the missing one was not
    // sent alone.
    QCOMPARE(transport.calls.size(), size_t(1));
    QCOMPARE(B(s), B(jp("添付ファイルを読めません : ")) + B(missing));
    QCOMPARE(B(b), QByteArray("untouched"));
    QVERIFY(log.contains("Error : " + missing));
    // The list keeps all three entries after the failure, the unreadable one included.
    QCOMPARE(tenpu.size(), size_t(3));
}

// These tests need no window either: the popup is replaced by a recorder, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(SendHttpTest)
#include "tst_sendhttp.moc"
