// The fetch through the main window: BtGet and the timer tick, what the
// window shows afterwards, and the attachment stored under StartDir.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/Jobs.h"
#include "support/RecordingTransport.h"
#include "ui/ScriptedWindow.h"
#include "widgets/SettingsNames.h"

using namespace vm;
using namespace vmtest;
using vmtest::B;
using vmtest::sj;

namespace {

// Columns 1-7, then ToUser (16) and Tenpu (20).
const std::string kLine = "1\tme\ttitle\tbody\t2026/03/01 10:00:00\t12\thanako" +
                          std::string(9, '\t') + "u7" + std::string(4, '\t') + "a.txt";

// A window over the fixture's folder, running the real fetch on a scripted
// transport, with the account filled in.
struct Rig : vmtest::ScriptedWindow {
    using ScriptedWindow::ScriptedWindow;
    size_t posts() const {
        size_t n = 0;
        for (const auto& c : t.calls) n += c.isGet ? 0 : 1;
        return n;
    }
};

}  // namespace

class MainFetchTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void buttonFetchShowsTheInbox();
    void nothingNewKeepsTheSentListUpToDate();
    void timerTickFetches();
    void movedDynamicHostIsShown();
    void secondStartDuringAFetchDoesNothing_data();
    void secondStartDuringAFetchDoesNothing();
};

void MainFetchTest::buttonFetchShowsTheInbox() {
    vmtest::FixedClock clock(2026, 3, 15, 14, 30, 5);
    Rig r;
    r.t.answerService("OK(PGM)", kLine + "\r\n");
    r.t.answer("attached bytes");
    r.w->selectTreeNode(kDraft);
    QTest::mouseClick(r.child<QToolButton>("BtGet"), Qt::LeftButton);
    QVERIFY(vmtest::JobsEnded());

    QCOMPARE(r.w->store().MasterCount(), 1);
    QCOMPARE(r.w->selectedTreeNode(), 1);
    QCOMPARE(r.w->listModel().rowCount(), 1);
    QCOMPARE(r.label("LabelJikoku"), QString("2026/03/15 14:30:05"));
    QCOMPARE(r.w->statusText(), QString(" 受信箱 : 1 件 既読 : 0 件 送信箱 : 0 件 草稿 : 0 件 "
                                        "重要 : 0 件 削除済み : 0 件"));
    QVERIFY(r.w->timer1Enabled());
    QCOMPARE(r.t.calls.size(), size_t(2));
    QCOMPARE(B(r.t.calls[1].url),
             QByteArray("http://h.example/bn/WbTenpu.exe?FILE=a.txt&TOUSER=u7&TONO=12"));
    QFile file(r.f.path("ATTACH/a_20260315143005.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("attached bytes"));
    QVERIFY(!QFile::exists(r.f.path("Data/Master.dat")));
}

void MainFetchTest::nothingNewKeepsTheSentListUpToDate() {
    Rig r;
    r.t.fail();
    r.w->selectTreeNode(kSent);
    r.w->TreeVClick();
    QCOMPARE(r.w->listModel().rowCount(), 0);
    // A sent record the list does not show yet: the fetch redraws the list.
    TArMastData sent{};
    sent.set(slot::FromDate, "2026/03/01 09:00:00");
    sent.set(slot::Folder, texts().folderNames[kSent]);
    QVERIFY(r.w->store().AddMaster(sent));
    r.w->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.w->selectedTreeNode(), 3);
    QCOMPARE(r.w->listModel().rowCount(), 1);
    QVERIFY(r.w->timer1Enabled());
}

void MainFetchTest::timerTickFetches() {
    Rig r(true);
    r.t.answerService("OK(PGM)", "");
    r.w->Timer1Timer();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.posts(), size_t(1));
    QCOMPARE(r.w->statusText(), QString("新着メッセージ無し"));
    QVERIFY(r.w->timer1Enabled());
}

void MainFetchTest::movedDynamicHostIsShown() {
    Rig r;
    r.w->connection().dynamic = "$k";
    r.t.fail();
    r.t.answerService("OK(PGM)", "new.example:81\r\n");
    r.t.answerService("OK(PGM)", "");
    r.w->BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.posts(), size_t(3));
    QCOMPARE(r.label("LabelHost"), QString("new.example:81"));
}

// The window works while a fetch's request is under way: pressing 最新取得
// again, or a timer tick, must not start a second fetch beside it.
void MainFetchTest::secondStartDuringAFetchDoesNothing_data() {
    QTest::addColumn<bool>("byTimer");
    QTest::newRow("a second press of 最新取得") << false;
    QTest::newRow("a timer tick") << true;
}

void MainFetchTest::secondStartDuringAFetchDoesNothing() {
    QFETCH(bool, byTimer);
    Rig r(true);
    r.t.answerService("OK(PGM)", kLine.substr(0, kLine.rfind('\t')) + "\r\n");
    r.t.answerService("OK(PGM)", "");
    r.t.hold();
    QTest::mouseClick(r.child<QToolButton>("BtGet"), Qt::LeftButton);
    QVERIFY(r.t.held());
    if (byTimer)
        r.w->Timer1Timer();
    else
        QTest::mouseClick(r.child<QToolButton>("BtGet"), Qt::LeftButton);
    QVERIFY(r.w->fetchRunning());
    r.t.release();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.posts(), size_t(1));
    QCOMPARE(r.w->store().MasterCount(), 1);
    QVERIFY(r.w->timer1Enabled());
    // Once it has ended, the next press fetches again.
    QTest::mouseClick(r.child<QToolButton>("BtGet"), Qt::LeftButton);
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.posts(), size_t(2));
}

QTEST_MAIN(MainFetchTest)
#include "store/MasterTable.h"
#include "tst_main_fetch.moc"
