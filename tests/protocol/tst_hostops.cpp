// Host lookup, account check, dynamic hosts and the connection-check button
// logic, against a recording transport.
#include <QtTest>

#include "core/Texts.h"
#include "protocol/HostOperations.h"
#include "support/AccountRig.h"
#include "support/EndOfTest.h"
#include "support/RecordingLogSink.h"

using namespace vm;
using namespace vmtest;

namespace {

// The account nick of site1 on old.example, with a dynamic text, and a
// recording transport behind it.
struct Fixture : AccountRig {
    // The host label old.example is not set here but comes with AccountRig. Rows that expect a
    // failure name these starting values again as literals, so a change here has to be carried
    // into the data tables.
    Fixture() {
        conn.nickname = "nick";
        conn.curPass = "S3cret-pw";
        conn.sysUser = "u0";
        // The dollar sign belongs to the label, not to the key: SetForDynamic matches this label
        // with "old" and not with "$old".
        conn.dynamic = "$old";
    }
};

}  // namespace

class HostOpsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls cleanup() after each test function and after each data row, so a leftover is
    // reported against the row that caused it.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void siteIdBody_data();
    void siteIdBody();
    void checkSucceeds();
    void checkFails_data();
    void checkFails();
    void typedPasswordIsKeptOnlyAfterSuccess();
    void noDirectoryHost();
    void dynamicHost_data();
    void dynamicHost();
    void dynamicHostFailureKeepsHost();
    void setForDynamicAlwaysSaves();
    void passwordNeverLogged();
};

// `body` is the input and `ok` the expected return value. The other three columns are the
// account's labels afterwards, which in a failing row are the fixture's own values.
void HostOpsTest::siteIdBody_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("dynamic");
    QTest::newRow("all three") << QByteArray("TOHOST=h1\tTOUSER=7\tDYNAMIC=$k") << true
                               << QByteArray("h1") << QByteArray("7") << QByteArray("$k");
    // Items are separated by tabs and found by name, so neither their order nor the unknown X and
    // Y matter.
    QTest::newRow("any order, other items between")
        << QByteArray("X=1\tDYNAMIC=$k\tY=a=b\tTOUSER=7\tTOHOST=h1") << true << QByteArray("h1")
        << QByteArray("7") << QByteArray("$k");
    // The fixture starts with $old, so an empty label here shows that a successful lookup without
    // DYNAMIC clears the former key.
    QTest::newRow("no DYNAMIC empties it") << QByteArray("TOHOST=h1\tTOUSER=7") << true
                                           << QByteArray("h1") << QByteArray("7") << QByteArray();
    QTest::newRow("later item wins") << QByteArray("TOHOST=a\tTOUSER=7\tTOHOST=b") << true
                                     << QByteArray("b") << QByteArray("7") << QByteArray();
    // Only a tab ends an item, so the line break counts as part of TOUSER and reaches the label
    // untrimmed.
    QTest::newRow("trailing line break stays in the last value")
        << QByteArray("TOHOST=h1\tTOUSER=7\r\n") << true << QByteArray("h1") << QByteArray("7\r\n")
        << QByteArray();
    // An item is split at its first equals sign: TOUSER=a=b gives a=b. The blanks around h1 stay
    // as well.
    QTest::newRow("values verbatim, value may hold =")
        << QByteArray("TOHOST= h1 \tTOUSER=a=b") << true << QByteArray(" h1 ") << QByteArray("a=b")
        << QByteArray();
    // Failures leave the labels as they were.
    QTest::newRow("lower-case names ignored")
        << QByteArray("tohost=h1\tTOUSER=7") << false << QByteArray("old.example")
        << QByteArray("u0") << QByteArray("$old");
    // TOHOST and DYNAMIC are both usable here, yet neither may reach the labels: nothing is
    // written until host and user are both known.
    QTest::newRow("missing TOUSER")
        << QByteArray("TOHOST=h1\tDYNAMIC=$k") << false << QByteArray("old.example")
        << QByteArray("u0") << QByteArray("$old");
    // An item that is present but empty counts as missing.
    QTest::newRow("empty TOHOST") << QByteArray("TOHOST=\tTOUSER=7") << false
                                  << QByteArray("old.example") << QByteArray("u0")
                                  << QByteArray("$old");
    QTest::newRow("empty body") << QByteArray() << false << QByteArray("old.example")
                                << QByteArray("u0") << QByteArray("$old");
}

void HostOpsTest::siteIdBody() {
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, dynamic);
    Fixture f;
    std::string msg;
    QCOMPARE(GetDiroreSiteID(body.toStdString(), f.conn, msg), ok);
    // The message is filled in on success too, so a caller has to go by the return value and not
    // by whether the text is empty.
    QCOMPARE(B(msg), ok ? B(sj("接続ＯＫ")) : B(sj("接続エラー")));
    QCOMPARE(B(f.conn.host), host);
    QCOMPARE(B(f.conn.sysUser), user);
    QCOMPARE(B(f.conn.dynamic), dynamic);
}

void HostOpsTest::checkSucceeds() {
    Fixture f;
    // Scripted answers are used up in order: this one goes to GETHOST, the next one to CHECK.
    f.transport.answerService("OK(PGM)", "DYNAMIC=$dd\tTOUSER=42\tTOHOST=new.example");
    f.transport.answerService("OK(PGM)Welcome", "");
    RecordingLogSink log;

    // The mask stands for a password field the user left alone. The stored password must then be
    // sent, as USERPASS=S3cret-pw below shows, and not the mask itself.
    const HostOperations::CheckOutcome out = f.hosts.CheckConnection(PasswordEditMask());
    QVERIFY(out.ok);
    QCOMPARE(B(out.statusText), QByteArray("Welcome"));
    // Host, user and key all change in this check, but the account is saved just once.
    QCOMPARE(f.saves, 1);
    QCOMPARE(f.url(0), QByteArray("http://dir.example/bn/WbMessage.exe?"));
    QCOMPARE(f.fields(0), (QList<QByteArray>{"COMMAND=GETHOST", "TOSITE=site1"}));
    // The second request already goes to the host that the first answer named. FROMSITE and
    // FROMUSER below carry the new labels too, so the lookup has to update the account before
    // CHECK is built.
    QCOMPARE(f.url(1), QByteArray("http://new.example/bn/WbMessage.exe?"));
    QCOMPARE(f.fields(1),
             (QList<QByteArray>{"COMMAND=CHECK", "FROMSITE=new.example", "FROMNAME=nick",
                                "FROMUSER=42", "USERPASS=S3cret-pw"}));
    QCOMPARE(B(f.conn.dynamic), QByteArray("$dd"));
    QCOMPARE(B(f.conn.curPass), QByteArray("S3cret-pw"));
    for (const char* line : {"ExecTest", "GetDiroreHost", "OK(SendHTTP)", "KakuninDiroreID",
                             "parm:TOUSER val:42", "MSG:OK(PGM)Welcome"})
        QVERIFY2(log.contains(line), line);
    QCOMPARE(log.errorLines(), 0);
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

// The answers are raw text here: what stands before the tab is dropped, the status runs to the
// line break, and the rest is the body. So "x\tUNKNOWN SITE\r\n" gives the status text UNKNOWN
// SITE.
void HostOpsTest::checkFails_data() {
    QTest::addColumn<bool>("lookupExchangeOk");
    QTest::addColumn<QByteArray>("lookupAnswer");
    QTest::addColumn<bool>("checkExchangeOk");
    QTest::addColumn<QByteArray>("checkAnswer");
    QTest::addColumn<QByteArray>("statusText");
    QTest::addColumn<QByteArray>("host");  // label afterwards
    QTest::addColumn<int>("requests");
    const QByteArray err = B(sj("接続エラー"));
    QTest::newRow("directory server unreachable")
        << false << QByteArray() << false << QByteArray()
        << B(vmtest::FailedExchangeText("dir.example")) << QByteArray("old.example") << 1;
    QTest::newRow("lookup refused: service text")
        << true << QByteArray("x\tUNKNOWN SITE\r\n") << false << QByteArray()
        << QByteArray("UNKNOWN SITE") << QByteArray("old.example") << 1;
    // The service accepts the lookup, but its body lacks TOUSER. That ends the check after one
    // request, with the general error text and the old host.
    QTest::newRow("lookup without TOUSER") << true << QByteArray("x\tOK(PGM)\r\nTOHOST=n") << false
                                           << QByteArray() << err << QByteArray("old.example") << 1;
    // The lookup writes its labels before CHECK goes out, and a refusal does not take them back:
    // the host stays n in memory, while checkFails expects no save.
    QTest::newRow("check refused: labels already new")
        << true << QByteArray("x\tOK(PGM)\r\nTOHOST=n\tTOUSER=9") << true
        << QByteArray("x\tBAD PASSWORD\r\n") << QByteArray("BAD PASSWORD") << QByteArray("n") << 2;
    // The failure text names the host that could not be reached, here n from the lookup and not
    // the directory server.
    QTest::newRow("check transport failure")
        << true << QByteArray("x\tOK(PGM)\r\nTOHOST=n\tTOUSER=9") << false << QByteArray()
        << B(vmtest::FailedExchangeText("n")) << QByteArray("n") << 2;
}

void HostOpsTest::checkFails() {
    QFETCH(bool, lookupExchangeOk);
    QFETCH(QByteArray, lookupAnswer);
    QFETCH(bool, checkExchangeOk);
    QFETCH(QByteArray, checkAnswer);
    QFETCH(QByteArray, statusText);
    QFETCH(QByteArray, host);
    QFETCH(int, requests);
    Fixture f;
    lookupExchangeOk ? f.transport.answer(lookupAnswer.toStdString()) : f.transport.fail();
    // Rows with one request have no check exchange to script.
    if (requests > 1)
        checkExchangeOk ? f.transport.answer(checkAnswer.toStdString()) : f.transport.fail();
    RecordingLogSink log;

    // A typed password differs from the stored one, so the later look at curPass would notice if a
    // failed check had kept it.
    const HostOperations::CheckOutcome out = f.hosts.CheckConnection("typed");
    QVERIFY(!out.ok);
    QCOMPARE(B(out.statusText), statusText);
    QCOMPARE(f.saves, 0);
    QCOMPARE(B(f.conn.host), host);
    QCOMPARE(B(f.conn.curPass), QByteArray("S3cret-pw"));
    QCOMPARE(int(f.transport.calls.size()), requests);
    QVERIFY(log.contains("False :" + statusText.toStdString()));
    // NG:SendHTTP is expected only when the lookup exchange itself fails or is refused. An
    // accepted lookup without TOUSER and a failure at CHECK must both leave it out of the log.
    const bool lookupAccepted = lookupExchangeOk && lookupAnswer.contains("\tOK(PGM)");
    QCOMPARE(log.contains("NG:SendHTTP"), !lookupAccepted);
    // An unreachable host or a refusal is an expected outcome and must not be logged as an error.
    QCOMPARE(log.errorLines(), 0);
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

void HostOpsTest::typedPasswordIsKeptOnlyAfterSuccess() {
    Fixture f;
    f.transport.answerService("OK(PGM)", "TOHOST=h\tTOUSER=1");
    f.transport.answerService("OK(PGM)", "");
    QVERIFY(f.hosts.CheckConnection("NewPass").ok);
    QCOMPARE(B(f.conn.curPass), QByteArray("NewPass"));
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

void HostOpsTest::noDirectoryHost() {
    Fixture f;
    // Without a directory host there is nobody to ask, so the check has to stop before its first
    // request, with a text of its own.
    f.client.setDirectoryHost("");
    const HostOperations::CheckOutcome out = f.hosts.CheckConnection(PasswordEditMask());
    QVERIFY(!out.ok);
    QCOMPARE(B(out.statusText), B(sj("HOST未設定")));
    QVERIFY(f.transport.calls.empty());
    QCOMPARE(B(f.conn.host), QByteArray("old.example"));
    QCOMPARE(f.saves, 0);
}

void HostOpsTest::dynamicHost_data() {
    QTest::addColumn<QByteArray>("labelDynamic");
    QTest::addColumn<QByteArray>("labelHost");  // afterwards
    // The request asks for $abc in both rows. Only an account whose own label is $abc takes over
    // the host that comes back.
    QTest::newRow("key belongs to the account")
        << QByteArray("$abc") << QByteArray("fresh.example");
    QTest::newRow("another key: host label kept")
        << QByteArray("$xyz") << QByteArray("old.example");
}

void HostOpsTest::dynamicHost() {
    QFETCH(QByteArray, labelDynamic);
    QFETCH(QByteArray, labelHost);
    Fixture f;
    f.conn.dynamic = labelDynamic.toStdString();
    // Unlike the values of a GETHOST body, this answer is trimmed: the leading blank and the line
    // break are gone from the result.
    f.transport.answerService("OK(PGM)", " fresh.example\r\n");
    RecordingLogSink log;
    // The caller's host is replaced whether or not the key matches the account; the label in
    // f.conn follows a rule of its own.
    std::string host = "copy.example";
    std::string msg;
    QVERIFY(f.hosts.GetDynamicHost("$abc", host, msg));
    QCOMPARE(B(host), QByteArray("fresh.example"));
    QCOMPARE(f.url(0), QByteArray("http://dir.example/bn/WbUpdate.exe?"));
    QCOMPARE(f.fields(0), (QList<QByteArray>{"COMMAND=GETDYN", "HOST=abc"}));
    QCOMPARE(B(f.conn.host), labelHost);
    // The save happens in both rows, even where the host label was kept.
    QCOMPARE(f.saves, 1);
    QVERIFY(log.contains(".GetDynamicHost : $abc"));
    QVERIFY(log.contains("msg : OK(PGM)"));
    QVERIFY(log.contains(".SetForDynamic : abc/fresh.example"));
    QCOMPARE(log.errorLines(), 0);
    QVERIFY2(f.transport.allRepliesUsed(), "a scripted answer was never asked for");
}

void HostOpsTest::dynamicHostFailureKeepsHost() {
    struct Case {
        const char* name;
        bool exchangeOk;
        std::string answer;
        std::string msg;
    };
    const Case cases[] = {
        {"exchange failed", false, "", vmtest::FailedExchangeText("dir.example")},
        {"refused", true, "x\tNO HOST\r\n", "NO HOST"},
        // An accepted answer without a host must not wipe the host label.
        {"accepted but empty", true, "x\tOK(PGM)\r\n \r\n", sj("接続エラー")},
    };
    for (const Case& c : cases) {
        // A new fixture for each case starts the save count, the labels and the scripted answers
        // afresh.
        Fixture f;
        c.exchangeOk ? f.transport.answer(c.answer) : f.transport.fail();
        std::string host = "copy.example";
        std::string msg;
        // The key matches the account's label here, so only the failure itself can be what keeps
        // the host label unchanged.
        QVERIFY2(!f.hosts.GetDynamicHost("$old", host, msg), c.name);
        QCOMPARE(B(host), QByteArray("copy.example"));
        QCOMPARE(B(msg), B(c.msg));
        QCOMPARE(B(f.conn.host), QByteArray("old.example"));
        QCOMPARE(f.saves, 0);
    }
}

void HostOpsTest::setForDynamicAlwaysSaves() {
    Fixture f;
    f.hosts.SetForDynamic("nomatch", "x.example");
    QCOMPARE(B(f.conn.host), QByteArray("old.example"));
    QCOMPARE(f.saves, 1);
    f.hosts.SetForDynamic("$old", "x.example");  // the whole text is no key
    QCOMPARE(B(f.conn.host), QByteArray("old.example"));
    QCOMPARE(f.saves, 2);
    // This is the form GetDynamicHost passes on, with the dollar sign removed, and the only one of
    // the three calls that changes the host.
    f.hosts.SetForDynamic("old", "x.example");
    QCOMPARE(B(f.conn.host), QByteArray("x.example"));
    QCOMPARE(f.saves, 3);
}

// Two checks cover both passwords and both outcomes: the stored one is sent and refused, then a
// typed one is sent and accepted, which also makes it the stored one.
void HostOpsTest::passwordNeverLogged() {
    Fixture f;
    f.transport.answerService("OK(PGM)", "TOHOST=h\tTOUSER=1");
    f.transport.answerService("NG", "");
    f.transport.answerService("OK(PGM)", "TOHOST=h\tTOUSER=1");
    f.transport.answerService("OK(PGM)", "");
    RecordingLogSink log;
    f.hosts.CheckConnection(PasswordEditMask());
    f.hosts.CheckConnection("Typed-Pw");
    // An empty or short log would pass the two absence checks below without proving anything, so a
    // good number of lines and the masked field are required first.
    QVERIFY(log.lines.size() > 20);
    QVERIFY(log.anyLineHolds("USERPASS=********"));
    // Looking for just the beginning of the password also catches a line that holds it cut short.
    QVERIFY(!log.anyLineHolds("S3cret"));
    QVERIFY(!log.anyLineHolds("Typed-Pw"));
}

QTEST_GUILESS_MAIN(HostOpsTest)
#include "tst_hostops.moc"
