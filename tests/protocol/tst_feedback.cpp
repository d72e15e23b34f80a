// Read confirmations against a recording transport: the confirmation and its
// deposit at the directory server, the collection with its one retry at a
// moved dynamic host, how a collection answer changes the sent records, and
// the fetch that collects only when something is unconfirmed.
#include <QtTest>

#include <stdexcept>

#include "core/Texts.h"
#include "protocol/FeedbackOperations.h"
#include "protocol/FetchOperations.h"
#include "support/AccountRig.h"
#include "support/EndOfTest.h"
#include "support/RecordingLogSink.h"

using namespace vm;
using namespace vmtest;

namespace {

// ConfirmationFields and depositTranscript write this date out again as FROMDATE, so a change here
// has to be made there as well.
const char* const kReceivedDate = "2026/03/01 10:00:00";

// Keeps only the last status text and the last list of rows. Both start empty, and the tests read
// an empty status as a status bar that was left alone.
struct FakeView : FeedbackView {
    void setStatusText(const std::string& text) override { status = B(text); }
    void confirmationsApplied(const std::vector<int>& rows) override { applied = rows; }
    QByteArray status;
    std::vector<int> applied;
};

// The account 太郎 of site1 on old.example, with the operations under test.
struct Fixture : vmtest::AccountRig {
    // Built from the client, account and table of the base class, which exist before this member
    // does. The tests change conn and store afterwards and expect the operations to see it.
    FeedbackOperations feedback{client, conn, store};
    FakeView view;

    Fixture() { feedback.setView(&view); }
    // A message hanako sent from her host. These add records to the table and
    // say whether it took them; the caller checks it.
    [[nodiscard]] bool addReceived(const std::string& fromHost, const std::string& dynamic) {
        // FromHost and Dynamic are the two values that decide where a confirmation goes: to the
        // sender's host, or, after a failure there, as a deposit to the directory server. The
        // other values are fixed and come back in ConfirmationFields.
        TArMastData r{};
        r.set(slot::FromName, "hanako");
        r.set(slot::FromDate, kReceivedDate);
        r.set(slot::FromUser, "u9");
        r.set(slot::FromHost, fromHost);
        r.set(slot::Dynamic, dynamic);
        r.set(slot::FromSite, "demo");
        r.set(slot::Folder, texts().folderNames[kRead]);
        return store.AddMaster(r);
    }
    // A message this account sent.
    [[nodiscard]] bool addSent(const std::string& fromDate,
                               const std::string& kakuninbi = texts().midoku,
                               const std::string& fromName = sj("太郎"),
                               const std::string& site = "site1", FolderId folder = kSent) {
        // The defaults describe a record that makes GetFeedBack send its request: in the sent
        // folder, unconfirmed, and from this nickname and site. A test changes one argument at a
        // time to see that condition alone.
        TArMastData r{};
        r.set(slot::Title, "title " + fromDate);
        r.set(slot::FromDate, fromDate);
        r.set(slot::FromName, fromName);
        r.set(slot::FromSite, site);
        r.set(slot::Kakuninbi, kakuninbi);
        r.set(slot::Folder, texts().folderNames[folder]);
        return store.AddMaster(r);
    }
    bool collect(std::string& msg) { return feedback.GetFeedBack(conn, msg); }
    QByteArrayList urls() const {
        QByteArrayList out;
        for (const auto& c : transport.calls) out << B(c.url);
        return out;
    }
    QByteArray kakuninbi(int row) const { return B(store.at(row)[slot::Kakuninbi]); }
};

// The eight fields confirming the received message to hanako.
QList<QByteArray> ConfirmationFields(const QByteArray& fromHost) {
    // The names keep the roles of the original message: hanako stays FROM and this account stays
    // TO, although the confirmation itself travels from the account to her. Only FROMHOST differs
    // between the tests.
    return {"COMMAND=FEEDBACK", "TONAME=" + B(sj("太郎")), "TOHOST=old.example",
            "TOUSER=u7",        "FROMNAME=hanako",         "FROMDATE=2026/03/01 10:00:00",
            "FROMUSER=u9",      "FROMHOST=" + fromHost};
}

// Three hosts for three kinds of request: confirmations go to the sender's host, deposits to the
// directory server, and the collection to the account's own host. The URL alone therefore tells
// which step was taken.
const QByteArray kConfirmUrl = "http://hanako.example/bn/WbMessage.exe?";
const QByteArray kDirectoryUrl = "http://dir.example/bn/WbMessage.exe?";
const QByteArray kCollectUrl = "http://old.example/bn/WbMessage.exe?";

}  // namespace

// Most slots come in pairs, the _data one supplying the rows. cleanup runs after each row, so a
// test that queues an answer it expects to stay unused has to clear it itself.
class FeedbackTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void confirmation_data();
    void confirmation();
    void failedConfirmation_data();
    void failedConfirmation();
    void depositTranscript();
    void depositThatRaises();
    void collectionRequest();
    void noUnconfirmedSentMessageNoRequest_data();
    void noUnconfirmedSentMessageNoRequest();
    void collectionFailure_data();
    void collectionFailure();
    void setFeedBack_data();
    void setFeedBack();
    void fetchCollectsOnlyWhatIsUnconfirmed_data();
    void fetchCollectsOnlyWhatIsUnconfirmed();
};

// An answer has two verdicts. The first line says whether the service took the request; the second
// column of the second line says whether the confirmation was accepted, and gives both the result
// and the message.
void FeedbackTest::confirmation_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("msg");
    QTest::newRow("the second line accepts")
        << QByteArray("x\tOK(PGM)\r\ny\tOK(PGM) noted\r\n") << true << QByteArray("OK(PGM) noted");
    QTest::newRow("the second line refuses though the first accepts")
        << QByteArray("x\tOK(PGM)\r\ny\tNG no such message\r\n") << false
        << QByteArray("NG no such message");
    // With no second line there is no verdict to read, which counts as a failure with an empty
    // message.
    QTest::newRow("no second line") << QByteArray("x\tOK(PGM)\r\n") << false << QByteArray();
}

void FeedbackTest::confirmation() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QByteArray, msg);
    Fixture f;
    // Dynamic is set, so a deposit would be possible, yet no row makes one: each first line
    // accepts. A refusal in the second line makes the result false but does not lead to a deposit.
    QVERIFY(f.addReceived("hanako.example", "$k9"));
    f.transport.answer(answer.toStdString());
    RecordingLogSink log;
    std::string out;
    QCOMPARE(f.feedback.SendFeedBack(0, out), ok);
    QCOMPARE(B(out), msg);
    // Neither a password nor the time of reading goes out.
    QCOMPARE(f.urls(), QByteArrayList{kConfirmUrl});
    QCOMPARE(f.fields(0), ConfirmationFields("hanako.example"));
    QVERIFY(log.contains(".SendFeedBack:0"));
    QVERIFY(!log.anyLineHolds("Dynamic:"));
}

void FeedbackTest::failedConfirmation_data() {
    QTest::addColumn<QByteArray>("fromHost");
    QTest::addColumn<QByteArray>("dynamic");
    QTest::addColumn<QByteArray>("script");  // per call: f fail, r refuse, a accept
    QTest::addColumn<QByteArrayList>("urls");
    QTest::addColumn<QByteArray>("depositLog");  // "OK:", "False:" or none
    QTest::addColumn<QByteArray>("msg");
    const QByteArray conn = B(vmtest::FailedExchangeText("hanako.example"));
    // Without Dynamic the failure ends here, and the message is the text of the failed exchange.
    // With Dynamic set and the deposit accepted, the same failure leaves the message empty.
    QTest::newRow("host unreachable, no Dynamic: no deposit")
        << QByteArray("hanako.example") << QByteArray() << QByteArray("f")
        << QByteArrayList{kConfirmUrl} << QByteArray() << conn;
    QTest::newRow("host refuses, no Dynamic: no deposit")
        << QByteArray("hanako.example") << QByteArray() << QByteArray("r")
        << QByteArrayList{kConfirmUrl} << QByteArray() << QByteArray("NG refused");
    QTest::newRow("host unreachable, Dynamic set: deposit")
        << QByteArray("hanako.example") << QByteArray("$k9") << QByteArray("fa")
        << QByteArrayList{kConfirmUrl, kDirectoryUrl} << QByteArray("OK:") << QByteArray();
    QTest::newRow("host refuses, Dynamic set: deposit")
        << QByteArray("hanako.example") << QByteArray("$k9") << QByteArray("ra")
        << QByteArrayList{kConfirmUrl, kDirectoryUrl} << QByteArray("OK:") << QByteArray();
    // The script has a single letter because the first request is already the deposit: a host that
    // cannot be used is skipped, not tried and failed.
    QTest::newRow("host not a plain host name: never contacted, deposit")
        << QByteArray("evil.example/x?a=") << QByteArray("$k9") << QByteArray("a")
        << QByteArrayList{kDirectoryUrl} << QByteArray("OK:") << QByteArray();
    QTest::newRow("no host: deposit")
        << QByteArray() << QByteArray("$k9") << QByteArray("a") << QByteArrayList{kDirectoryUrl}
        << QByteArray("OK:") << QByteArray();
    // The empty message column is not compared in the two "False:" rows; the test looks at the
    // start and end of the transcript instead.
    QTest::newRow("deposit unreachable too")
        << QByteArray("hanako.example") << QByteArray("$k9") << QByteArray("ff")
        << QByteArrayList{kConfirmUrl, kDirectoryUrl} << QByteArray("False:") << QByteArray();
    QTest::newRow("deposit refused")
        << QByteArray("hanako.example") << QByteArray("$k9") << QByteArray("fr")
        << QByteArrayList{kConfirmUrl, kDirectoryUrl} << QByteArray("False:") << QByteArray();
}

void FeedbackTest::failedConfirmation() {
    QFETCH(QByteArray, fromHost);
    QFETCH(QByteArray, dynamic);
    QFETCH(QByteArray, script);
    QFETCH(QByteArrayList, urls);
    QFETCH(QByteArray, depositLog);
    QFETCH(QByteArray, msg);
    Fixture f;
    QVERIFY(f.addReceived(fromHost.toStdString(), dynamic.toStdString()));
    // Each letter queues one reply, and the replies are used in the order of the requests. "fr"
    // lets the confirmation fail and then has the deposit refused.
    for (char c : script) {
        if (c == 'f') f.transport.fail();
        if (c == 'r') f.transport.answerService("NG refused", "");
        if (c == 'a') f.transport.answerService("OK(PGM) deposited", "z\tOK(PGM)\r\n");
    }
    RecordingLogSink log;
    std::string out;
    // False in every row, even where the deposit was accepted: a deposit does not count as a
    // confirmation.
    QVERIFY(!f.feedback.SendFeedBack(0, out));
    QCOMPARE(f.urls(), urls);
    // This line is written for an empty Dynamic too, so it marks the way through a failed
    // confirmation. The test of answered confirmations checks that it is absent.
    QVERIFY(log.contains("Dynamic:" + dynamic.toStdString()));
    QCOMPARE(log.anyLineHolds("OK:COMMAND=FEEDBACK"), depositLog == "OK:");
    QCOMPARE(log.anyLineHolds("False:COMMAND=FEEDBACK"), depositLog == "False:");
    // No deposit was made, so what SendFeedBack reported about the confirmation itself is the
    // final message.
    if (depositLog.isEmpty()) {
        QCOMPARE(B(out), msg);
        return;
    }
    // The deposit: the eight fields, then OPTION and DYNAMIC.
    const QList<QByteArray> deposit =
        ConfirmationFields(fromHost) + QList<QByteArray>{"OPTION=AZUKARI", "DYNAMIC=$k9"};
    // The deposit is the last request: number 1 after a failed confirmation, but number 0 when the
    // sender's host was never contacted. FROMHOST carries the host as stored, even one that could
    // not be used.
    QCOMPARE(f.fields(f.transport.calls.size() - 1), deposit);
    if (depositLog == "False:") {
        // The result is the deposit's; its transcript is the message.
        QVERIFY(B(out).startsWith("COMMAND=FEEDBACK\r\n"));
        QVERIFY(B(out).endsWith("end AzukariSent"));
    } else {
        // The verdict comes from the confirmation's own answer, which failed.
        QCOMPARE(B(out), msg);
    }
}

// The transcript is every field on a line of its own, then what came back, then "end AzukariSent".
// It is compared byte for byte, so a change in the order or the line ends of the deposit's fields
// shows here.
void FeedbackTest::depositTranscript() {
    const QByteArray fields =
        "COMMAND=FEEDBACK\r\nTONAME=" + B(sj("太郎")) +
        "\r\nTOHOST=old.example\r\nTOUSER=u7\r\nFROMNAME=hanako\r\n"
        "FROMDATE=2026/03/01 10:00:00\r\nFROMUSER=u9\r\nFROMHOST=hanako.example\r\n"
        "OPTION=AZUKARI\r\nDYNAMIC=$k9\r\n";
    {
        // The accepted deposit: the transcript holds the full answer and then its body once more,
        // which is why the line "z\tOK(PGM)" appears twice.
        Fixture f;
        QVERIFY(f.addReceived("hanako.example", "$k9"));
        f.transport.fail();
        f.transport.answerService("OK(PGM) deposited", "z\tOK(PGM)\r\n");
        RecordingLogSink log;
        std::string out;
        f.feedback.SendFeedBack(0, out);
        QVERIFY(log.contains(
            ("OK:" + fields + "x\tOK(PGM) deposited\r\nz\tOK(PGM)\r\nz\tOK(PGM)\r\nend AzukariSent")
                .toStdString()));
    }
    {
        // The deposit whose exchange fails: in place of an answer the transcript names the URL
        // that was tried. A fresh fixture keeps the requests and replies of the first half out of
        // this one.
        Fixture f;
        QVERIFY(f.addReceived("hanako.example", "$k9"));
        f.transport.fail();
        f.transport.fail(500);
        RecordingLogSink log;
        std::string out;
        f.feedback.SendFeedBack(0, out);
        const QByteArray failed = fields + B(sj("預かり処理失敗 :")) +
                                  "http://dir.example/bn/WbMessage.exe?\r\nend AzukariSent";
        QVERIFY(log.contains(("False:" + failed).toStdString()));
        // The same text goes to the log, with "False:" before it, and to the caller as the
        // message.
        QCOMPARE(B(out), failed);
    }
}

void FeedbackTest::depositThatRaises() {
    Fixture f;
    QVERIFY(f.addReceived("hanako.example", "$k9"));
    f.transport.fail();
    // The hook runs during each request, when that request is already counted. It lets the first
    // one, the confirmation, pass to its queued failure and throws in the second, the deposit.
    f.transport.during = [&f] {
        if (f.transport.calls.size() == 2) throw std::runtime_error("deposit");
    };
    RecordingLogSink log;
    std::string out;
    // The exception must not reach the caller: it ends as a log line, and SendFeedBack returns
    // false as for any failed confirmation.
    QVERIFY(!f.feedback.SendFeedBack(0, out));
    QVERIFY(log.contains("Error (AzukariSend)"));
    QCOMPARE(f.urls(), (QByteArrayList{kConfirmUrl, kDirectoryUrl}));
    // The result comes from the failed confirmation's body, which has no verdict.
    QCOMPARE(B(out), QByteArray());
}

void FeedbackTest::collectionRequest() {
    Fixture f;
    QVERIFY(f.addSent("2026/03/01 09:00:00"));
    // The second column is matched with the record's FromDate and the third becomes its Kakuninbi,
    // so record 0 goes from unread to 2026/03/02 08:00:00. The column after FEEDBACK has no
    // effect.
    f.transport.answerService("OK(PGM)",
                              "FB\t2026/03/01 09:00:00\t2026/03/02 08:00:00\tFEEDBACK\tu\r\n");
    RecordingLogSink log;
    std::string msg;
    QVERIFY(f.collect(msg));
    QCOMPARE(f.urls(), QByteArrayList{kCollectUrl});
    QCOMPARE(f.fields(0), (QList<QByteArray>{"COMMAND=GETFEEDBACK", "FROMNAME=" + B(sj("太郎")),
                                             "FROMSITE=site1", "USERPASS=pw",
                                             "FROMHOST=old.example", "FROMUSER=u7"}));
    QCOMPARE(B(msg), B(sj("フィードバック取得完了 :1 件")));
    QCOMPARE(f.view.status, B(msg));
    QCOMPARE(f.view.applied, std::vector<int>{0});
    QCOMPARE(f.kakuninbi(0), QByteArray("2026/03/02 08:00:00"));
    QVERIFY(log.contains(sj("★.GetFeedBack :太郎/site1")));
    // The request carries the real password, while the log shows eight asterisks for this one of
    // two characters, so not even its length can be read there.
    QVERIFY(log.anyLineHolds("USERPASS=********"));
    QVERIFY(!log.anyLineHolds("USERPASS=pw"));
}

// Each row but the first and the last breaks one condition for asking: unconfirmed, this nickname,
// this site, the sent folder. The last row meets all of them and shows that the others fail for
// that reason alone.
void FeedbackTest::noUnconfirmedSentMessageNoRequest_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("asks");
    QTest::newRow("empty table") << QByteArray() << false;
    QTest::newRow("sent message already confirmed") << QByteArray("confirmed") << false;
    QTest::newRow("another nickname's sent message") << QByteArray("nickname") << false;
    QTest::newRow("another site's sent message") << QByteArray("site") << false;
    QTest::newRow("unread message in another folder") << QByteArray("draft") << false;
    QTest::newRow("an unconfirmed sent message of this account") << QByteArray("mine") << true;
}

void FeedbackTest::noUnconfirmedSentMessageNoRequest() {
    QFETCH(QByteArray, table);
    QFETCH(bool, asks);
    Fixture f;
    const std::string date = "2026/03/01 09:00:00";
    if (table == "confirmed") QVERIFY(f.addSent(date, "2026/03/01 09:30:00"));
    if (table == "nickname") QVERIFY(f.addSent(date, texts().midoku, "jiro"));
    if (table == "site") QVERIFY(f.addSent(date, texts().midoku, sj("太郎"), "site2"));
    if (table == "draft") QVERIFY(f.addSent(date, texts().midoku, sj("太郎"), "site1", kDraft));
    if (table == "mine") QVERIFY(f.addSent(date));
    // Queued for every row, so that a request which should not be made would be answered and then
    // counted below.
    f.transport.answerService("OK(PGM)", "");
    RecordingLogSink log;
    std::string msg = "before";
    // False in the last row as well: its request is accepted, but the empty body confirms nothing.
    QVERIFY(!f.collect(msg));
    QCOMPARE(f.transport.calls.size(), size_t(asks ? 1 : 0));
    // Where nothing may ask, the answer was bait.
    f.transport.replies.clear();
    QCOMPARE(log.contains(sj(" 不要(FeedBack) :太郎")), !asks);
    if (asks) {
        QVERIFY(log.contains("Found : title 2026/03/01 09:00:00"));
        QCOMPARE(f.view.status, B(sj("フィードバック該当無し")));
    } else {
        // When nothing is asked, the caller's message and the status bar keep what they had, so a
        // fetch that ran before does not lose its own text.
        QCOMPARE(B(msg), QByteArray("before"));
        QCOMPARE(f.view.status, QByteArray());
    }
}

void FeedbackTest::collectionFailure_data() {
    QTest::addColumn<QByteArray>("dynamic");
    QTest::addColumn<QByteArray>("script");  // per call: f fail, h new host, c confirmation
    QTest::addColumn<QByteArrayList>("urls");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("host");
    const QByteArray dyn = "http://dir.example/bn/WbUpdate.exe?";
    const QByteArray retry = "http://new.example/bn/WbMessage.exe?";
    QTest::newRow("no dynamic text: no retry, the status bar is left alone")
        << QByteArray() << QByteArray("f") << QByteArrayList{kCollectUrl} << false << QByteArray()
        << QByteArray("old.example");
    // Traced for "fhc": the collection fails at old.example, the directory names new.example, and
    // the same collection succeeds there and confirms one record.
    QTest::newRow("dynamic host moved: one retry at the new host")
        << QByteArray("$k1") << QByteArray("fhc") << QByteArrayList{kCollectUrl, dyn, retry} << true
        << B(sj("フィードバック取得完了 :1 件")) << QByteArray("new.example");
    // The new host stays in the account although the retry failed, and no third attempt follows.
    QTest::newRow("retry at the new host fails too")
        << QByteArray("$k1") << QByteArray("fhf") << QByteArrayList{kCollectUrl, dyn, retry}
        << false << QByteArray() << QByteArray("new.example");
    QTest::newRow("dynamic host lookup fails: the status bar is left alone")
        << QByteArray("$k1") << QByteArray("ff") << QByteArrayList{kCollectUrl, dyn} << false
        << QByteArray() << QByteArray("old.example");
}

void FeedbackTest::collectionFailure() {
    QFETCH(QByteArray, dynamic);
    QFETCH(QByteArray, script);
    QFETCH(QByteArrayList, urls);
    QFETCH(bool, applied);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, host);
    Fixture f;
    f.conn.dynamic = dynamic.toStdString();
    QVERIFY(f.addSent("2026/03/01 09:00:00"));
    // The replies must stand in the order collection, lookup, retry: the transport hands them out
    // by position, whatever the request asks.
    for (char c : script) {
        if (c == 'f') f.transport.fail();
        if (c == 'h') f.transport.answerService("OK(PGM)", "new.example\r\n");
        if (c == 'c')
            f.transport.answerService("OK(PGM)",
                                      "FB\t2026/03/01 09:00:00\t2026/03/02 08:00:00\tFEEDBACK\r\n");
    }
    RecordingLogSink log;
    std::string msg;
    QCOMPARE(f.collect(msg), applied);
    QCOMPARE(f.urls(), urls);
    // Three requests mean that the lookup succeeded and the retry was made; only then is there a
    // new host to save. The "$" of the account's "$k1" is not part of HOST.
    if (urls.size() == 3) {
        QCOMPARE(f.fields(1), (QList<QByteArray>{"COMMAND=GETDYN", "HOST=k1"}));
        // The same field list goes again: FROMHOST still names the old host.
        QCOMPARE(f.fields(2), f.fields(0));
        // The lookup moved the account and saved it, once.
        QVERIFY(log.contains(".SetForDynamic : k1/new.example"));
        QCOMPARE(f.saves, 1);
    }
    if (!dynamic.isEmpty()) QVERIFY(log.contains("DynamicHost : $k1"));
    QCOMPARE(f.view.status, status);
    QCOMPARE(B(f.conn.host), host);
    // A collection that failed must leave the record unread, so that a later one still asks for
    // it.
    QCOMPARE(f.kakuninbi(0), applied ? QByteArray("2026/03/02 08:00:00") : B(texts().midoku));
}

void FeedbackTest::setFeedBack_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("dates");  // Kakuninbi of rows 0..5 afterwards
    QTest::addColumn<std::vector<int>>("rows");
    // Rows: 0 and 1 sent at D1, 2 sent at D2 and confirmed already, 3 sent
    // at D3 by another nickname, 4 received at D4 and unread, 5 sent at D5.
    const QByteArray u = B(texts().midoku);
    const QByteArray c = "2026/03/01 12:00:00";
    const QByteArray t = "2026/03/05 07:08:09";
    const QByteArrayList untouched{u, u, c, u, u, u};
    // The line names D5, the date of record 5, so that record takes the time t and the other five
    // keep theirs.
    QTest::newRow("a matching line confirms its record")
        << QByteArray("FB\tD5\t" + t + "\tFEEDBACK\tx%y\r\n") << QByteArrayList{u, u, c, u, u, t}
        << std::vector<int>{5};
    // Four near misses for D5: lower case, a longer word, no fourth column, and a blank before the
    // word. The comparison is exact, so all six records stay as they were.
    QTest::newRow("column 4 other than FEEDBACK changes nothing")
        << QByteArray("FB\tD5\t" + t + "\tfeedback\r\nFB\tD5\t" + t + "\tFEEDBACK2\r\nFB\tD5\t" +
                      t + "\r\nFB\tD5\t" + t + "\t FEEDBACK\r\n")
        << untouched << std::vector<int>{};
    QTest::newRow("a record already confirmed keeps its date")
        << QByteArray("FB\tD2\t" + t + "\tFEEDBACK\r\n") << untouched << std::vector<int>{};
    // One line changes two records, and the count is 2: it counts records, not lines.
    QTest::newRow("two records of one FromDate both take the date")
        << QByteArray("FB\tD1\t" + t + "\tFEEDBACK\r\n") << QByteArrayList{t, t, c, u, u, u}
        << std::vector<int>{0, 1};
    // D1 is the date of records 0 and 1, so they would change if either SYS line were used. SYSTEM
    // shows that the start of the line decides, not the whole first column.
    QTest::newRow("SYS and empty lines are skipped")
        << QByteArray("SYS\tD1\t" + t + "\tFEEDBACK\r\n\r\n \t \r\nSYSTEM\tD1\t" + t +
                      "\tFEEDBACK\r\nFB\tD5\t" + t + "\tFEEDBACK\r\n")
        << QByteArrayList{u, u, c, u, u, t} << std::vector<int>{5};
    // SetFeedBack does not look at the nickname, unlike the check that decides whether to ask:
    // jiro's record would not cause a request, but takes a date once an answer names it.
    QTest::newRow("another nickname's sent record takes a matching line")
        << QByteArray("FB\tD3\t" + t + "\tFEEDBACK\r\n") << QByteArrayList{u, u, c, t, u, u}
        << std::vector<int>{3};
    QTest::newRow("a received record is no sent record")
        << QByteArray("FB\tD4\t" + t + "\tFEEDBACK\r\n") << untouched << std::vector<int>{};
    // The changed rows come in the order of the answer's lines, so 5 stands before 0 and 1. The
    // literal is split after \x01 because F and B are hex digits and would be read as part of the
    // escape.
    QTest::newRow("blanks and control bytes around a line are trimmed, a lone LF ends a line")
        << QByteArray(
               " \x01"
               "FB\tD5\t" +
               t + "\tFEEDBACK\t \r\nFB\tD1\tlater\tFEEDBACK\n")
        << QByteArrayList{"later", "later", c, u, u, t} << std::vector<int>{5, 0, 1};
    // Neither the form of the date nor its bytes are checked or converted.
    QTest::newRow("the date is stored as it comes")
        << QByteArray("FB\tD5\t3/5 7:08 \x82\xa0\tFEEDBACK\r\n")
        << QByteArrayList{u, u, c, u, u, "3/5 7:08 \x82\xa0"} << std::vector<int>{5};
    QTest::newRow("empty body") << QByteArray() << untouched << std::vector<int>{};
}

void FeedbackTest::setFeedBack() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, dates);
    QFETCH(std::vector<int>, rows);
    Fixture f;
    // These six calls make rows 0 to 5 in this order, and every list in the data function counts
    // on it. A record added in between would shift the expected dates and rows.
    QVERIFY(f.addSent("D1"));
    QVERIFY(f.addSent("D1"));
    QVERIFY(f.addSent("D2", "2026/03/01 12:00:00"));
    QVERIFY(f.addSent("D3", texts().midoku, "jiro"));
    QVERIFY(f.addSent("D4", texts().midoku, "hanako", "demo", kInbox));
    QVERIFY(f.addSent("D5"));
    RecordingLogSink log;
    // Starts at -1 so that the rows without a change prove that SetFeedBack writes 0 and does not
    // just leave the count alone.
    int count = -1;
    std::vector<int> changed;
    // The result is true when at least one record changed. An answer that was read without trouble
    // but matched nothing gives false, which is what GetFeedBack returns for it too.
    QCOMPARE(SetFeedBack(body.toStdString(), f.store, count, &changed), !rows.empty());
    QCOMPARE(count, int(rows.size()));
    QCOMPARE(changed, rows);
    QByteArrayList after;
    for (int row = 0; row < 6; ++row) after << f.kakuninbi(row);
    QCOMPARE(after, dates);
    QVERIFY(log.contains(".SetFeedBack"));
}

void FeedbackTest::fetchCollectsOnlyWhatIsUnconfirmed_data() {
    QTest::addColumn<bool>("unconfirmed");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::newRow("nothing unconfirmed: the fetch alone")
        << false << QByteArrayList{"COMMAND=GETDEL"};
    QTest::newRow("an unconfirmed sent message: the fetch, then the collection")
        << true << QByteArrayList{"COMMAND=GETDEL", "COMMAND=GETFEEDBACK"};
}

void FeedbackTest::fetchCollectsOnlyWhatIsUnconfirmed() {
    QFETCH(bool, unconfirmed);
    QFETCH(QByteArrayList, commands);
    Fixture f;
    QVERIFY(f.addSent("2026/03/01 09:00:00", unconfirmed ? texts().midoku : "2026/03/01 09:30:00"));
    FetchOperations fetch(f.client, f.conn, f.store);
    // The collector is the real GetFeedBack, so the second request goes out only when its own look
    // at the table finds an unconfirmed sent message.
    fetch.setFeedBackCollector(
        [&f](const Connection& a, std::string& msg) { return f.feedback.GetFeedBack(a, msg); });
    // Two accepted answers with empty bodies: the first is for GETDEL, the second for GETFEEDBACK,
    // if that is sent.
    f.transport.answerService("OK(PGM)", "");
    f.transport.answerService("OK(PGM)", "");
    std::string msg;
    fetch.SaishinShutoku(false, msg);
    QByteArrayList sent;
    // The first field is the command, so the list shows both which requests were made and that the
    // fetch comes before the collection.
    for (size_t i = 0; i < f.transport.calls.size(); ++i) sent << f.fields(i).first();
    QCOMPARE(sent, commands);
    // Without a collection the second answer was bait.
    f.transport.replies.clear();
}

QTEST_GUILESS_MAIN(FeedbackTest)
#include "store/MasterTable.h"
#include "tst_feedback.moc"
