// New messages told on the desktop: which fetches tell them, with what text,
// what a click on the notice does, and the 設定 box that turns it off;
// against a fake notification service on the tests' private session bus.
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QMessageBox>
#include <QToolButton>
#include <QtTest>

#include "store/MasterTable.h"
#include "store/Outbox.h"
#include "support/Bytes.h"
#include "support/FakeNotifications.h"
#include "support/Jobs.h"
#include "support/RecordingLogSink.h"
#include "ui/ScriptedWindow.h"
#include "widgets/SettingsNames.h"

using namespace vm;
using namespace vmtest;

namespace {

// A fetch answer line: title, send date and sender (UTF-8 in, CP932 out).
std::string Line(const char* title, const char* date, const char* from) {
    return "1\ttaro\t" + sj(title) + "\tbody\t" + date + "\t12\t" + sj(from) + "\r\n";
}

// The shown main window over a scripted transport, and another window that
// can take the focus from it.
struct Rig : ScriptedWindow {
    QWidget other;
    Rig() {
        // 停止 is ticked: showing the window starts no fetch.
        w->show();
        other.resize(200, 100);
        other.show();
    }
    bool background() {
        QApplication::setActiveWindow(&other);
        other.activateWindow();
        return QTest::qWaitForWindowActive(&other) && !w->isActiveWindow();
    }
    bool foreground() {
        QApplication::setActiveWindow(w.get());
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }
    QCheckBox* notices() { return child<QCheckBox>("CkTsuuchi"); }
    void timerFetch(const std::string& body) {
        t.answerService("OK(PGM)", body);
        child<QCheckBox>("CkStop")->setChecked(false);
        w->Timer1Timer();
        QVERIFY(vmtest::JobsEnded());
    }
    void buttonFetch(const std::string& body) {
        t.answerService("OK(PGM)", body);
        QTest::mouseClick(child<QToolButton>("BtGet"), Qt::LeftButton);
        QVERIFY(vmtest::JobsEnded());
    }
};

}  // namespace

class TstMainNotify : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void noticeAfterFetch_data();
    void noticeAfterFetch();
    void clickBringsTheWindowBack();
    void noServiceNothingFails();
    void noticeSetting_data();
    void noticeSetting();
    void refusedWaitingMessageIsTold_data();
    void refusedWaitingMessageIsTold();
};

void TstMainNotify::initTestCase() {
    if (!QDBusConnection::sessionBus().isConnected())
        QFAIL("no session bus: run the tests inside dbus-run-session");
}

void TstMainNotify::noticeAfterFetch_data() {
    QTest::addColumn<bool>("byTimer");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("noticesOn");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("summary");  // empty: no notice
    QTest::addColumn<QString>("body");
    const std::string meeting = Line("会議の件", "2026/03/01 10:00:00", "花子");
    const std::string plan = Line("予定表", "2026/03/02 09:00:00", "次郎");
    QTest::newRow("timer fetch, window in the background")
        << true << false << true << B(meeting) << QStringLiteral("新着メッセージ : 1 件")
        << QStringLiteral("花子\n会議の件");
    QTest::newRow("timer fetch, the newest of two came first")
        << true << false << true << B(plan + meeting) << QStringLiteral("新着メッセージ : 2 件")
        << QStringLiteral("次郎\n予定表");
    QTest::newRow("timer fetch, the newest of two came last")
        << true << false << true << B(meeting + plan) << QStringLiteral("新着メッセージ : 2 件")
        << QStringLiteral("次郎\n予定表");
    QTest::newRow("timer fetch, a line repeated counts once")
        << true << false << true << B(meeting + meeting) << QStringLiteral("新着メッセージ : 1 件")
        << QStringLiteral("花子\n会議の件");
    QTest::newRow("最新取得 pressed")
        << false << false << true << B(meeting) << QString() << QString();
    QTest::newRow("window active") << true << true << true << B(meeting) << QString() << QString();
    QTest::newRow("nothing new") << true << false << true << QByteArray() << QString() << QString();
    QTest::newRow("notices off") << true << false << false << B(meeting) << QString() << QString();
}

void TstMainNotify::noticeAfterFetch() {
    QFETCH(bool, byTimer);
    QFETCH(bool, active);
    QFETCH(bool, noticesOn);
    QFETCH(QByteArray, answer);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    FakeNotifications fake;
    QVERIFY(fake.start());
    Rig r;
    RecordingLogSink log;
    r.notices()->setChecked(noticesOn);
    QVERIFY(active ? r.foreground() : r.background());
    if (byTimer)
        r.timerFetch(answer.toStdString());
    else
        r.buttonFetch(answer.toStdString());

    // A fetch that surely tells, after the one tested: notices reach the
    // service in order, so once this one is in, any before it is too.
    r.notices()->setChecked(true);
    QVERIFY(r.background());
    r.timerFetch(Line("確認", "2026/04/01 08:00:00", "三郎"));
    const size_t expected = summary.isEmpty() ? 1 : 2;
    QTRY_VERIFY(fake.callCount() >= expected);
    const auto calls = fake.calls();
    QCOMPARE(calls.size(), expected);
    if (!summary.isEmpty()) {
        QCOMPARE(calls[0].appName, QStringLiteral("Velmora"));
        QCOMPARE(calls[0].summary, summary);
        QCOMPARE(calls[0].body, body);
        QCOMPARE(calls[0].actions.value(0), QStringLiteral("default"));
    }
    QCOMPARE(calls.back().summary, QStringLiteral("新着メッセージ : 1 件"));
    QCOMPARE(calls.back().body, QStringLiteral("三郎\n確認"));
    QVERIFY(r.t.allRepliesUsed());
    QCOMPARE(log.errorLines(), 0);
}

// A click on the notice brings the window back from the task bar, in front
// and active.
void TstMainNotify::clickBringsTheWindowBack() {
    FakeNotifications fake;
    QVERIFY(fake.start());
    Rig r;
    QVERIFY(r.background());
    r.w->showMinimized();
    QTRY_VERIFY(r.w->isMinimized());
    r.timerFetch(Line("会議の件", "2026/03/01 10:00:00", "花子"));
    QTRY_COMPARE(fake.callCount(), size_t(1));
    QVERIFY(!r.w->isActiveWindow());
    fake.click(fake.calls()[0].id);
    QTRY_VERIFY(r.w->isActiveWindow());
    QVERIFY(!r.w->isMinimized());
    QVERIFY(r.w->isVisible());
}

// No notification service on the bus: the fetch does its work as always,
// the log says why there was no notice, and nothing else happens.
void TstMainNotify::noServiceNothingFails() {
    Rig r;
    RecordingLogSink log;
    QVERIFY(r.background());
    r.timerFetch(Line("会議の件", "2026/03/01 10:00:00", "花子"));
    QTRY_VERIFY(log.contains("Notify : org.freedesktop.DBus.Error.ServiceUnknown"));
    QCOMPARE(r.w->store().MasterCount(), 1);
    QCOMPARE(r.w->statusText(), QStringLiteral(" 受信箱 : 1 件 既読 : 0 件 送信箱 : 0 件 草稿 : "
                                               "0 件 重要 : 0 件 削除済み : 0 件"));
    QVERIFY(r.w->timer1Enabled());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QMessageBox*>(top) || !top->isVisible(), "a message box is shown");
    QCOMPARE(log.errorLines(), 0);
}

// The box on the 設定 tab: on unless the user turned it off, and kept across
// a restart under its own name.
void TstMainNotify::noticeSetting_data() {
    QTest::addColumn<QString>("stored");  // empty: no value yet
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("clickIt");
    QTest::addColumn<QString>("written");
    QTest::newRow("first start") << QString() << true << false << QStringLiteral("1");
    QTest::newRow("turned off before")
        << QStringLiteral("0") << false << false << QStringLiteral("0");
    QTest::newRow("turned off now") << QStringLiteral("1") << true << true << QStringLiteral("0");
    QTest::newRow("turned on now") << QStringLiteral("0") << false << true << QStringLiteral("1");
    QTest::newRow("not a number") << QStringLiteral("x") << true << false << QStringLiteral("1");
}

void TstMainNotify::noticeSetting() {
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    QFETCH(bool, clickIt);
    QFETCH(QString, written);
    MainWindowFixture f;
    if (!stored.isEmpty()) f.store(settings::kSetting, "fmDirore.CkTsuuchi", stored);
    TFormMain& w = f.open();
    w.show();
    auto* box = f.child<QCheckBox>("CkTsuuchi");
    QCOMPARE(box->text(), QStringLiteral("新着をデスクトップに通知する"));
    QCOMPARE(box->isChecked(), checked);
    if (clickIt) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    w.close();
    QCOMPARE(f.stored(settings::kSetting, "fmDirore.CkTsuuchi").toString(), written);
    // The values that were there keep their names.
    QCOMPARE(f.stored(settings::kSetting, "fmDirore.CkStop").toString(), QStringLiteral("1"));
    QCOMPARE(f.stored(settings::kSetting, "fmDirore.CkNokosu").toString(), QStringLiteral("0"));
}

// A waiting message the service refused when a fetch by hand let the outbox
// go: the user has to act, so it is told on the desktop whichever window is
// in front, unless notices are off; the status bar says it either way.
void TstMainNotify::refusedWaitingMessageIsTold_data() {
    QTest::addColumn<bool>("noticesOn");
    QTest::newRow("told, the window in front") << true;
    QTest::newRow("notices off: the status bar only") << false;
}

void TstMainNotify::refusedWaitingMessageIsTold() {
    QFETCH(bool, noticesOn);
    FakeNotifications fake;
    QVERIFY(fake.start());
    Rig r;
    r.notices()->setChecked(noticesOn);
    QVERIFY(r.foreground());
    TArMastData rec;
    rec.set(slot::ToName, "nobody%demo");
    rec.set(slot::Title, "t");
    rec.set(slot::FromDate, "2027/01/04 09:00:00");
    rec.set(slot::Soushinbi, "2027/01/04 09:00:00");
    rec.set(slot::FromName, "taro");
    std::string msg;
    QVERIFY(Outbox(r.w->store()).Queue(rec, {}, msg));
    const std::string reason = sj("宛先が見つかりません: nobody%demo");
    r.t.answerService("OK(PGM)", "");  // the fetch: nothing new
    r.t.answerService(reason, "");     // the send: refused
    QTest::mouseClick(r.child<QToolButton>("BtGet"), Qt::LeftButton);
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.w->statusText(),
             QStringLiteral("送信できなかったメッセージ : 1 件 (送信待ち) 宛先が見つかりません: "
                            "nobody%demo"));
    QCOMPARE(r.w->store().at(0)[slot::Spare8], std::string_view(reason));
    if (!noticesOn) {
        QCOMPARE(fake.callCount(), 0);
        return;
    }
    QTRY_COMPARE(fake.callCount(), 1);
    QCOMPARE(fake.calls()[0].summary,
             QStringLiteral("送信できなかったメッセージ : 1 件 (送信待ち)"));
    QCOMPARE(fake.calls()[0].body, QStringLiteral("宛先が見つかりません: nobody%demo"));
}

QTEST_MAIN(TstMainNotify)
#include "tst_main_notify.moc"
