// The public site list in the main window: the pane, the status bar, and a
// pending body edit that must not carry the list into a record.
#include <QAction>
#include <QtTest>

#include "ReadingFixture.h"
#include "support/ByteLists.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"
#include "support/RecordingTransport.h"

using namespace vm;
using namespace vmtest;
using vmtest::B;
using vmtest::sj;

namespace {

// Runs the main window's site list request against a RecordingTransport, which returns prepared
// answers and records the calls, so no network is used. The constructor installs the transport
// first and then fills in the connection, which showConnection() puts on display; a test that
// changes the connection later has to call it again. Requests run as jobs, so a test prepares the
// answer, starts the request and waits for JobsEnded() before it looks at the pane or the status
// bar.
struct SiteListWindow : vmtest::ReadingWindow {
    RecordingTransport transport;
    SiteListWindow() {
        w.useTransport(transport);
        w.connection().siteName = "demo";
        w.connection().nickname = "taro";
        w.connection().curPass = "taro-pw";
        w.connection().host = "host.example";
        w.showConnection();
    }
};

}  // namespace

class SiteListTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void menuItem_data();
    void menuItem();
    void pendingEditDoesNotStoreTheList();
};

void SiteListTest::menuItem_data() {
    QTest::addColumn<QString>("host");
    // The first line of an answer holds the result after a TAB. OK(PGM) means site names follow,
    // one per line; another text is a refusal and goes to the status bar as it is.
    QTest::addColumn<QByteArray>("answer");  // empty: the exchange fails
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("status");
    QTest::newRow("two sites, a blank line under the heading")
        << "host.example"
        << "x\tOK(PGM)\r\ndemo\r\n" + B(sj("公開サイト")) + "\r\n"
        << "(公開サイト一覧)\n\ndemo\n公開サイト\n"
        << "取得完了";
    // An empty list is still a success: the heading replaces the message body.
    QTest::newRow("empty list") << "host.example" << QByteArray("x\tOK(PGM)")
                                << "(公開サイト一覧)\n\n"
                                << "取得完了";
    QTest::newRow("refused: pane left alone") << "host.example"
                                              << "x\t" + B(sj("パスワードが違います")) + "\r\n"
                                              << "body of hanako"
                                              << "パスワードが違います";
    QTest::newRow("failed exchange") << "host.example" << QByteArray() << "body of hanako"
                                     << "接続エラー : host.example と通信できません";
    QTest::newRow("no host, no request") << "" << QByteArray() << "body of hanako"
                                         << "HOST未設定";
}

void SiteListTest::menuItem() {
    QFETCH(QString, host);
    QFETCH(QByteArray, answer);
    QFETCH(QString, pane);
    QFETCH(QString, status);
    SiteListWindow t;
    t.w.connection().host = host.toStdString();
    t.w.showConnection();
    QVERIFY(t.add(vmtest::Rec("hanako", kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00")));
    t.node(kRead);
    t.show(0);
    if (!answer.isEmpty())
        t.transport.answer(answer.toStdString());
    else if (!host.isEmpty())
        t.transport.fail(0);

    t.f.window().findChild<QAction*>("MenuSiteGet")->trigger();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(t.memo()->toPlainText(), pane);
    QCOMPARE(t.w.statusText(), status);
    // Tells a request that failed from one that was not sent: only the row without a host may
    // leave the transport unused.
    QCOMPARE(t.transport.calls.size(), size_t(host.isEmpty() ? 0 : 1));
}

void SiteListTest::pendingEditDoesNotStoreTheList() {
    SiteListWindow t;
    QVERIFY(t.add(vmtest::Rec("hanako", kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00")));
    t.node(kRead);
    t.show(0);
    t.transport.answer("x\tOK(PGM)\r\ndemo\r\n");
    // Typed before the list came, and typed into the list afterwards.
    t.memo()->setPlainText("typed");
    // Setting the text does not mark an edit, so the key slot is called directly to make it
    // pending.
    t.w.MemoRichKeyDown();
    // Asked whether to keep the change: 破棄.
    vmtest::ModalSteps steps;
    steps.press(QStringLiteral("破棄"));
    t.w.G1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(steps.ran, 1);
    // The edit was discarded and the pane now holds the list, so there is no record to store into.
    // Typing into the list must not change that, hence the second try below.
    t.w.U1Click();
    t.memo()->appendPlainText("more");
    t.w.MemoRichKeyDown();
    t.w.U1Click();
    QCOMPARE(B(t.record(0)[slot::Honbun]), QByteArray("body of hanako"));
    // The status still reports the fetch, which shows that neither U1Click() claimed to have
    // changed a body.
    QCOMPARE(t.w.statusText(), QStringLiteral("取得完了"));
}

QTEST_MAIN(SiteListTest)
#include "store/MasterTable.h"
#include "tst_site_list.moc"
