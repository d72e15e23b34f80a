// The claim report and the public site list as requests: fields in order,
// the outcomes of every kind of answer, the wait popup and the trace.
#include <QtTest>

#include "core/Texts.h"
#include "protocol/ClaimOperations.h"
#include "protocol/SiteList.h"
#include "support/AccountRig.h"
#include "support/EndOfTest.h"
#include "support/RecordingLogSink.h"
#include "support/RecordingWait.h"

using namespace vm;
using namespace vmtest;

namespace {

// A request client with the directory server dir.example and a wait popup.
struct Fixture : AccountRig {
    // Records the popup as events, "show:" with its text and then "close", in the order they come.
    // The constructor below hooks it into the rig's client; without that the list would stay empty
    // and the popup checks would fail.
    RecordingWait wait;

    Fixture() { client.setWaitIndicator(&wait); }
};

// A message hanako sent to taro, as taro's table holds it.
TArMastData Received() {
    // The values are chosen so that a mix-up of neighbouring fields shows: FromDate is 10:00:05
    // while Soushinbi is 09:59:59, and ToName holds one name while ToList holds two.
    // fieldsInWireOrder spells the same values out in its expected list, so the two must change
    // together.
    TArMastData r;
    r.set(slot::RecNo, "0001");
    r.set(slot::ToName, "taro%demo");
    r.set(slot::Title, sj("広告です"));
    r.set(slot::Honbun, "line1\x0C\x0Bline2");
    r.set(slot::FromDate, "2026/03/01 10:00:05");
    r.set(slot::FromName, "hanako%demo");
    r.set(slot::Kakuninbi, "2026/03/01 11:00:00");
    r.set(slot::Soushinbi, "2026/03/01 09:59:59");
    r.set(slot::FromSite, "demo");
    r.set(slot::FromHost, "127.0.0.1:8460");
    r.set(slot::FromUser, "5");
    r.set(slot::ToList, "taro%demo,jiro%demo");
    r.set(slot::ToUser, "7");
    r.set(slot::Kankei, sj("知人"));
    r.set(slot::Shubetsu, sj("一般連絡"));
    return r;
}

}  // namespace

// Qt Test finds the tests through the private slots: a slot named X_data supplies the rows for X,
// and cleanup runs after each row. A test that is not declared as a slot here is not run.
class ClaimTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void fieldsInWireOrder();
    void claimValueKeepsItsTab_data();
    void claimValueKeepsItsTab();
    void answers_data();
    void answers();
    void directoryHostThatIsNoPlainHost_data();
    void directoryHostThatIsNoPlainHost();
    void siteList_data();
    void siteList();
};

void ClaimTest::fieldsInWireOrder() {
    Fixture f;
    f.transport.answer("OK(PGM)");
    // The first mark puts 関係不正 before the tab of CLAIM, the second, off here, would put 種別不正 after
    // it, and the text becomes COMMENT.
    ClaimMarks marks{true, false, sj("知らない人です")};
    std::string msg;
    QVERIFY(ClaimReport(f.client, Received(), marks, msg));
    QCOMPARE(f.transport.calls.size(), size_t(1));
    const RecordingTransport::Call& call = f.transport.calls[0];
    QCOMPARE(B(call.url), QByteArray("http://dir.example/bn/WbClaim.exe?"));
    QVERIFY(call.post.body == HttpPost::Body::Form);
    // FROMDATE is the sender's own time (Soushinbi), HONBUN the body as stored;
    // nothing names the reporter's account or password.
    const QList<QByteArray> expected = {
        "COMMAND=CLAIM",
        "TOLIST=taro%demo,jiro%demo",
        "TOUSER=7",
        "TONAME=taro%demo",
        "FROMSITE=demo",
        "FROMNAME=hanako%demo",
        "FROMDATE=2026/03/01 09:59:59",
        "TITLE=" + B(sj("広告です")),
        "HONBUN=line1\x0C\x0Bline2",
        "KANKEI=" + B(sj("知人")),
        "SHUBETSU=" + B(sj("一般連絡")),
        "CLAIM=" + B(sj("関係不正")) + "\t",
        "COMMENT=" + B(sj("知らない人です")),
    };
    // The whole list is compared, so a field that is missing, added or out of place fails the
    // test, not just one with a wrong value.
    QCOMPARE(Lines(call.post.fields), expected);
}

// CLAIM has two places split by one tab, and a mark that is off leaves its place empty. With the
// kind alone marked the value is therefore "\t種別不正": dropping the tab would make it look like the
// relationship mark.
void ClaimTest::claimValueKeepsItsTab_data() {
    QTest::addColumn<bool>("kankei");
    QTest::addColumn<bool>("shubetsu");
    QTest::addColumn<QByteArray>("claim");
    QTest::newRow("neither: the tab alone") << false << false << QByteArray("\t");
    QTest::newRow("relationship only") << true << false << B(sj("関係不正")) + "\t";
    QTest::newRow("kind only: tab first") << false << true << "\t" + B(sj("種別不正"));
    QTest::newRow("both") << true << true << B(sj("関係不正")) + "\t" + B(sj("種別不正"));
}

void ClaimTest::claimValueKeepsItsTab() {
    QFETCH(bool, kankei);
    QFETCH(bool, shubetsu);
    QFETCH(QByteArray, claim);
    const std::vector<std::string> fields = ClaimFields(Received(), {kankei, shubetsu, ""});
    // A failed QCOMPARE leaves the function, so the indexes 11 and 12 below are reached only when
    // all 13 fields are there.
    QCOMPARE(fields.size(), size_t(13));
    QCOMPARE(B(fields[11]), "CLAIM=" + claim);
    QCOMPARE(B(fields[12]), QByteArray("COMMENT="));
}

void ClaimTest::answers_data() {
    QTest::addColumn<QByteArray>("answer");  // empty with a status: a failed exchange
    QTest::addColumn<int>("failure");        // -1: answered; else the HTTP status (0: none)
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("message");
    const QByteArray done = B(sj("報告完了"));
    const QByteArray refused = B(sj("報告は受け付けられませんでした"));
    const QByteArray error = B(sj("報告エラー"));
    QTest::newRow("OK(PGM) alone") << QByteArray("OK(PGM)") << -1 << true << done;
    QTest::newRow("OK(PGM) first, then anything") << "OK(PGM)\t" + B(sj("受付")) + "\r\n"
                                                  << -1 << true << done;
    // Acceptance counts only at the very start of the answer. Here OK(PGM) stands in the second
    // column, where SiteIchiran would accept it, and the report is refused. Since the answer does
    // contain OK(PGM), its second column is not added to the message as a reason.
    QTest::newRow("OK(PGM) later than the first character")
        << QByteArray("x\tOK(PGM)\r\n") << -1 << false << refused;
    QTest::newRow("OK(PGM) after a blank") << QByteArray(" OK(PGM)") << -1 << false << refused;
    QTest::newRow("lower case is no acceptance") << QByteArray("ok(pgm)") << -1 << false << refused;
    // Without OK(PGM) anywhere, the second column of the first line is taken as the reason:
    // "NG\t不正な要求" gives the refusal text, " : " and 不正な要求.
    QTest::newRow("OK(PGM) absent: the service's reason follows")
        << "NG\t" + B(sj("不正な要求")) + "\r\n"
        << -1 << false << refused + " : " + B(sj("不正な要求"));
    // An empty body that did arrive is a refusal; the rows after it have the same empty body but a
    // failed exchange, and get the error text instead.
    QTest::newRow("empty answer") << QByteArray() << -1 << false << refused;
    QTest::newRow("HTTP 404") << QByteArray() << 404 << false << error;
    QTest::newRow("redirect") << QByteArray() << 302 << false << error;
    QTest::newRow("dropped connection") << QByteArray() << 0 << false << error;
}

void ClaimTest::answers() {
    QFETCH(QByteArray, answer);
    QFETCH(int, failure);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, message);
    Fixture f;
    if (failure < 0)
        f.transport.answer(answer.toStdString());
    else
        f.transport.fail(failure);
    // Created after the fixture and just before the call, because the checks below expect the
    // report's own lines at positions 0 and 1.
    RecordingLogSink log;
    // The message of an earlier report must never survive this one.
    std::string msg = sj("報告完了");
    QCOMPARE(ClaimReport(f.client, Received(), {false, true, "c"}, msg), accepted);
    QCOMPARE(B(msg), message);
    QCOMPARE(f.transport.calls.size(), size_t(1));
    // The popup opens once and closes once in the failed rows too, so a failure cannot leave it
    // standing.
    QCOMPARE(f.wait.events,
             (QList<QByteArray>{"show:" + B(sj("実行中　しばらくお待ちください")), "close"}));
    QCOMPARE(B(log.lines.at(0)), QByteArray("ClaimReport"));
    QCOMPARE(B(log.lines.at(1)), QByteArray("url:http://dir.example/bn/WbClaim.exe?"));
    QCOMPARE(log.contains(sj("報告エラー")), failure >= 0);
    if (failure < 0) QVERIFY(log.contains(answer.toStdString()));
}

void ClaimTest::directoryHostThatIsNoPlainHost_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << "";
    QTest::newRow("a path after the host") << "evil.example/x?";
    QTest::newRow("credentials before the host") << "user@evil.example";
}

void ClaimTest::directoryHostThatIsNoPlainHost() {
    QFETCH(QString, host);
    Fixture f;
    f.client.setDirectoryHost(host.toStdString());
    // An acceptance is queued although no request may go out: if the host check let one through,
    // the report would succeed and the next check would catch it.
    f.transport.answer("OK(PGM)");
    std::string msg;
    QVERIFY(!ClaimReport(f.client, Received(), {true, true, ""}, msg));
    QCOMPARE(B(msg), B(sj("報告エラー")));
    QVERIFY(f.transport.calls.empty());
    // The list's value() gives an empty item for an index outside it, so a popup that was never
    // shown fails this comparison instead of reading past the list.
    QCOMPARE(f.wait.events.value(f.wait.events.size() - 1), QByteArray("close"));
    // No request took the queued answer, so it is dropped before the check at the end of the test.
    f.transport.replies.clear();
}

void ClaimTest::siteList_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("answer");  // empty: the exchange fails
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("list of two sites, body unchanged")
        << "host.example"
        << "x\tOK(PGM)\r\ndemo\r\n" + B(sj("公開サイト")) + "\r\n"
        << true << "demo\r\n" + B(sj("公開サイト")) + "\r\n"
        << B(sj("取得完了"));
    // Success with nothing after the first line still replaces the list: "before" becomes empty.
    // In the refused and failed rows "before" stays.
    QTest::newRow("empty body") << "host.example" << QByteArray("x\tOK(PGM)") << true
                                << QByteArray() << B(sj("取得完了"));
    QTest::newRow("refused: the service's text")
        << "host.example"
        << "x\t" + B(sj("パスワードが違います")) + "\r\nignored" << false << QByteArray("before")
        << B(sj("パスワードが違います"));
    QTest::newRow("failed exchange")
        << "host.example" << QByteArray() << false << QByteArray("before")
        << B(vmtest::FailedExchangeText("host.example"));
    QTest::newRow("no host: no request")
        << "" << QByteArray() << false << QByteArray("before") << B(texts().hostMisettei);
}

void ClaimTest::siteList() {
    QFETCH(QString, host);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, message);
    Fixture f;
    // An empty answer means a failed exchange, except in the row without a host: there nothing is
    // queued, since no request is expected to use it.
    if (!answer.isEmpty())
        f.transport.answer(answer.toStdString());
    else if (!host.isEmpty())
        f.transport.fail(0);
    Connection conn;
    conn.siteName = "demo";
    conn.nickname = "taro";
    conn.curPass = "S3cret-pw";
    conn.host = host.toStdString();
    conn.sysUser = "7";
    RecordingLogSink log;
    std::string got = "before";
    std::string msg;
    QCOMPARE(SiteIchiran(f.client, conn, got, msg), ok);
    QCOMPARE(B(got), list);
    QCOMPARE(B(msg), message);
    QVERIFY(log.contains("SiteIchiran"));
    // The password does go out in USERPASS, as the field list below shows, but must not turn up in
    // the log.
    QVERIFY(!log.anyLineHolds("S3cret-pw"));
    if (host.isEmpty()) {
        QVERIFY(f.transport.calls.empty());
        QVERIFY(f.wait.events.isEmpty());
        return;
    }
    QCOMPARE(f.transport.calls.size(), size_t(1));
    QCOMPARE(B(f.transport.calls[0].url), QByteArray("http://host.example/bn/WbMessage.exe?"));
    // The command word GETHOST shows the popup; the service is asked SITELIST.
    QCOMPARE(Lines(f.transport.calls[0].post.fields),
             (QList<QByteArray>{"COMMAND=SITELIST", "FROMSITE=demo", "FROMNAME=taro",
                                "USERPASS=S3cret-pw"}));
    QCOMPARE(f.wait.events.value(0), "show:" + B(sj("実行中　しばらくお待ちください")));
}

// A main without a GUI application is enough here. The .moc include after it is needed because the
// Q_OBJECT class is defined in this .cpp file and not in a header.
QTEST_GUILESS_MAIN(ClaimTest)
#include "tst_claim.moc"
