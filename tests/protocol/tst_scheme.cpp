// The scheme of an account: the directory host setting names it, and every
// address any operation builds for the account uses it (an HTTPS account
// never makes an http:// address); pinned keys as kept in the settings, and
// how the 設定 tab describes the account's protection.
#include <QTemporaryDir>
#include <QtTest>

#include "attachfiles/AttachmentDownloader.h"
#include "protocol/ClaimOperations.h"
#include "protocol/FeedbackOperations.h"
#include "protocol/HostOperations.h"
#include "protocol/PinnedKeys.h"
#include "protocol/ServiceAddress.h"
#include "protocol/SiteList.h"
#include "support/EndOfTest.h"
#include "support/RecordingTransport.h"

using namespace vm;
using namespace vmtest;

// Checks how an account's scheme and key pins are read and applied, mostly with Qt Test data
// tables: a `_data` slot fills the rows and the slot of the same name runs once for each row.
// Parsing and classifying functions are compared directly with the expected columns, while whole
// operations run against a transport that replays queued answers and keeps the requests for
// inspection.
class SchemeTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this slot by its name after each test function and each data row, so the check
    // covers a single row at a time.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void directorySetting_data();
    void directorySetting();
    void everyAddressTakesTheScheme_data();
    void everyAddressTakesTheScheme();
    void loopback_data();
    void loopback();
    void pinnedKeysRoundTrip();
    void protection_data();
    void protection();
};

void SchemeTest::directorySetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("host");
    QTest::newRow("host and port: plain HTTP") << "dir.example:8460" << false << "dir.example:8460";
    QTest::newRow("http:// named") << "http://dir.example:8460" << false << "dir.example:8460";
    QTest::newRow("https with port") << "https://dir.example:8443" << true << "dir.example:8443";
    // The scheme is matched without regard to case and the trailing slash is dropped, but no port
    // is filled in: the host stays "dir.example", not "dir.example:443".
    QTest::newRow("https, default port, slash") << "HTTPS://dir.example/" << true << "dir.example";
    // Kept whole, so IsPlainHost refuses it and nothing is contacted.
    QTest::newRow("another scheme") << "ftp://dir.example" << false << "ftp://dir.example";
}

void SchemeTest::directorySetting() {
    QFETCH(QString, setting);
    QFETCH(bool, https);
    QFETCH(QString, host);
    const DirectoryAddress a = ParseDirectoryHost(setting.toStdString());
    QCOMPARE(a.scheme == Scheme::Https, https);
    QCOMPARE(QString::fromStdString(a.host), host);
    // The expectation comes from the setting itself: the ftp row is the one whose host still holds
    // "://" and must fail as a plain host.
    QCOMPARE(IsPlainHost(a.host), !setting.startsWith("ftp"));
}

void SchemeTest::everyAddressTakesTheScheme_data() {
    QTest::addColumn<QString>("operation");
    // The row's name is also its data, and it selects the branch in the test. A name that matches
    // no branch there would run the attachment download, so a new operation needs a branch as well
    // as an entry here.
    for (const char* op : {"account check", "dynamic host", "read confirmation", "deposit", "claim",
                           "site list", "attachment download"})
        QTest::newRow(op) << op;
}

// Each operation of an account whose directory is HTTPS: every request it
// makes goes to an https:// address, the hosts the directory named included.
void SchemeTest::everyAddressTakesTheScheme() {
    QFETCH(QString, operation);
    RecordingTransport transport;
    const std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    client.setDirectoryHost("https://dir.example:8443");
    Connection conn;
    conn.siteName = "demo";
    conn.host = "home.example:8443";
    conn.sysUser = "u1";
    HostOperations hosts(client, conn, {});
    std::string msg;
    if (operation == "account check") {
        // The first answer hands out another host, and the check at the end of the test expects
        // the last request to go there.
        transport.answerService("OK(PGM)", "TOHOST=named.example:9443\tTOUSER=u1");
        transport.answerService("OK(PGM)", "");
        QVERIFY(hosts.ExecTest(msg));
    } else if (operation == "dynamic host") {
        std::string host;
        transport.answerService("OK(PGM)", "moved.example:9443");
        QVERIFY(hosts.GetDynamicHost("$k", host, msg));
    } else if (operation == "read confirmation" || operation == "deposit") {
        QTemporaryDir folder;
        MasterStore store(folder.path().toStdString());
        TArMastData rec;
        rec.set(slot::FromHost, "sender.example:9443");
        rec.set(slot::Dynamic, operation == "deposit" ? "$k" : "");
        QVERIFY(store.AddMaster(rec));
        FeedbackOperations feedback(client, conn, store);
        // The failure is queued ahead of the answer, so a record with a dynamic key meets a failed
        // exchange first, and the addresses used after that are checked as well.
        if (operation == "deposit") transport.fail();
        transport.answerService("OK(PGM)", "");
        // The result is left unchecked, as only the addresses of the recorded requests matter
        // here; the same holds for the download below.
        feedback.SendFeedBack(0, msg);
    } else if (operation == "claim") {
        transport.answer("OK(PGM)");
        QVERIFY(ClaimReport(client, TArMastData(), {}, msg));
    } else if (operation == "site list") {
        std::string list;
        transport.answerService("OK(PGM)", "a");
        QVERIFY(SiteIchiran(client, conn, list, msg));
    } else {
        QTemporaryDir start;
        AttachmentDownloader downloader(client, start.path().toStdString());
        transport.answer("bytes");
        downloader.DownloadTenpu(conn.host, "u1", "1", "a.txt", msg);
    }
    // Without this the loop below would pass for an operation that made no request at all.
    QVERIFY(!transport.calls.empty());
    for (const RecordingTransport::Call& c : transport.calls)
        QVERIFY2(c.url.rfind("https://", 0) == 0, c.url.c_str());
    // The https check alone would also pass if the second request had gone to home.example again,
    // so the named host and its port are compared too.
    if (operation == "account check")
        QCOMPARE(transport.calls.back().url,
                 std::string("https://named.example:9443/bn/WbMessage.exe?"));
}

void SchemeTest::loopback_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("127.0.0.1 with port") << "127.0.0.1:8460" << true;
    QTest::newRow("elsewhere in 127/8") << "127.1.2.3" << true;
    QTest::newRow("localhost") << "localhost:80" << true;
    // The brackets keep the colons of the IPv6 address apart from the one before the port.
    QTest::newRow("::1 in brackets") << "[::1]:8460" << true;
    // Guards against a mere prefix test: the text begins with "127." but is a name that may
    // resolve to any machine.
    QTest::newRow("a name that starts like it") << "127.example.org:80" << false;
    QTest::newRow("another machine") << "10.0.0.5:8460" << false;
    QTest::newRow("a name") << "mail.example:80" << false;
}

void SchemeTest::loopback() {
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QCOMPARE(IsLoopbackHost(host.toStdString()), loopback);
}

// The settings value keeps every pin, and an item that lacks a part is
// skipped rather than trusted.
void SchemeTest::pinnedKeysRoundTrip() {
    // Commas separate the items and a blank separates host from key. "broken" and "
    // b.example:8443" have no key part, so of the three items one pin remains.
    PinnedKeys pins = PinnedKeys::Parse("a.example:443 sha256//AAA=,broken, b.example:8443");
    QCOMPARE(pins.find("a.example:443"), std::string("sha256//AAA="));
    QVERIFY(pins.find("b.example:8443").empty());
    pins.pin("c.example:8443", "sha256//CCC=");
    PinnedKeys again = PinnedKeys::Parse(pins.format());
    QCOMPARE(again.find("c.example:8443"), std::string("sha256//CCC="));
    // The return value tells whether there was a pin to remove: true the first time, false once it
    // is gone.
    QVERIFY(again.forget("a.example:443"));
    QVERIFY(!again.forget("a.example:443"));
    // The exact text shows that the skipped items do not come back when the pins are written out.
    QCOMPARE(again.format(), std::string("c.example:8443 sha256//CCC="));
}

void SchemeTest::protection_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("accountHost");
    QTest::addColumn<int>("protection");
    // The enum values travel through the table as int, a type Qt's meta-type system knows without
    // any declaration.
    const int verified = int(Protection::Verified), pinned = int(Protection::Pinned);
    const int none = int(Protection::None), remote = int(Protection::NoneRemote);
    QTest::newRow("https, nothing pinned") << "https://dir.example"
                                           << "home.example" << verified;
    // The pin is stored under "pinned.example:443" while the setting names no port, so the lookup
    // must supply the HTTPS default of 443 to find it.
    QTest::newRow("https, directory pinned (default port)") << "https://pinned.example"
                                                            << "home.example" << pinned;
    // A pin for either host is enough: the directory has none here, the account's own host does.
    QTest::newRow("https, account host pinned") << "https://dir.example"
                                                << "pinned.example:443" << pinned;
    QTest::newRow("http on loopback") << "127.0.0.1:8460"
                                      << "127.0.0.1:8460" << none;
    QTest::newRow("http to another machine") << "dir.example:8460"
                                             << "" << remote;
    // The account's host is on another machine, yet the result follows the directory's loopback
    // address.
    QTest::newRow("http, directory on this machine: as it names") << "127.0.0.1:8460"
                                                                  << "10.0.0.5:8460" << none;
}

void SchemeTest::protection() {
    QFETCH(QString, directory);
    QFETCH(QString, accountHost);
    QFETCH(int, protection);
    const PinnedKeys pins = PinnedKeys::Parse("pinned.example:443 sha256//P=");
    QCOMPARE(int(DescribeProtection(ParseDirectoryHost(directory.toStdString()),
                                    accountHost.toStdString(), pins)),
             protection);
}

// Runs with a QCoreApplication, so no display is needed. The .moc include is required because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(SchemeTest)
#include "tst_scheme.moc"
