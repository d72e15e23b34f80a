// The desktop notice on its own, against a fake notification service on the
// tests' private session bus: what Notify carries, that the caller never
// waits for the service, which clicks count, and a desktop without the
// service or without a bus.
#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

#include "mail/DesktopNotifier.h"
#include "support/FakeNotifications.h"
#include "support/RecordingLogSink.h"

using namespace vm;
using vmtest::FakeNotifications;
using vmtest::RecordingLogSink;

class TstDesktopNotifier : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void notifyCarries_data();
    void notifyCarries();
    void callerDoesNotWaitForTheService();
    void click_data();
    void click();
    void noService_data();
    void noService();
};

void TstDesktopNotifier::initTestCase() {
    if (!QDBusConnection::sessionBus().isConnected())
        QFAIL("no session bus: run the tests inside dbus-run-session");
}

void TstDesktopNotifier::notifyCarries_data() {
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("sentBody");
    QTest::newRow("plain text") << QStringLiteral("New : 1") << QStringLiteral("a%b\nhello")
                                << QStringLiteral("a%b\nhello");
    QTest::newRow("Japanese text")
        << QStringLiteral("新着メッセージ : 2 件") << QStringLiteral("花子%サイト\n会議の件")
        << QStringLiteral("花子%サイト\n会議の件");
    // The service reads the body as markup: a subject from another member
    // is shown as typed.
    QTest::newRow("markup characters in the body")
        << QStringLiteral("新着メッセージ : 1 件") << QStringLiteral("x<y>\n<b>A&B</b>")
        << QStringLiteral("x&lt;y&gt;\n&lt;b&gt;A&amp;B&lt;/b&gt;");
}

void TstDesktopNotifier::notifyCarries() {
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QString, sentBody);
    FakeNotifications fake;
    QVERIFY(fake.start());
    RecordingLogSink log;
    DesktopNotifier notifier;
    notifier.notify(summary, body);
    QTRY_COMPARE(fake.callCount(), size_t(1));
    const FakeNotifications::Call c = fake.calls()[0];
    QCOMPARE(c.appName, QStringLiteral("Velmora"));
    QCOMPARE(c.replacesId, 0u);
    QCOMPARE(c.appIcon, QStringLiteral("org.velmora.Velmora"));
    QCOMPARE(c.summary, summary);
    QCOMPARE(c.body, sentBody);
    QCOMPARE(c.actions, QStringList({QStringLiteral("default"), QStringLiteral("開く")}));
    QCOMPARE(c.hints.value(QStringLiteral("category")).toString(), QStringLiteral("email.arrived"));
    QCOMPARE(c.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("org.velmora.Velmora"));
    QCOMPARE(c.expireTimeout, -1);
    QCOMPARE(log.lines.size(), size_t(0));
}

// A service that takes its time to answer holds up nothing: notify() returns
// before the answer exists, and the answer is taken when it comes.
void TstDesktopNotifier::callerDoesNotWaitForTheService() {
    FakeNotifications fake;
    QVERIFY(fake.start());
    fake.holdReplies();
    DesktopNotifier notifier;
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    notifier.notify(QStringLiteral("s"), QStringLiteral("b"));
    QTRY_COMPARE(fake.callCount(), size_t(1));
    fake.release();
    fake.click(fake.calls()[0].id);
    QTRY_COMPARE(activated.count(), 1);
}

void TstDesktopNotifier::click_data() {
    QTest::addColumn<int>("idOffset");
    QTest::addColumn<QString>("actionKey");
    QTest::addColumn<bool>("closedFirst");
    QTest::addColumn<int>("activations");
    QTest::newRow("our notice clicked") << 0 << QStringLiteral("default") << false << 1;
    QTest::newRow("another action of our notice") << 0 << QStringLiteral("reply") << false << 0;
    QTest::newRow("another program's notice") << 1000 << QStringLiteral("default") << false << 0;
    QTest::newRow("our notice after it was closed") << 0 << QStringLiteral("default") << true << 0;
}

void TstDesktopNotifier::click() {
    QFETCH(int, idOffset);
    QFETCH(QString, actionKey);
    QFETCH(bool, closedFirst);
    QFETCH(int, activations);
    FakeNotifications fake;
    QVERIFY(fake.start());
    DesktopNotifier notifier;
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    // A second notifier's notice, clicked last: signals from the service
    // arrive in order, so once that click is seen, so is the one tested.
    DesktopNotifier marker;
    QSignalSpy markerActivated(&marker, &DesktopNotifier::activated);
    notifier.notify(QStringLiteral("s"), QStringLiteral("b"));
    QTRY_COMPARE(fake.callCount(), size_t(1));
    marker.notify(QStringLiteral("m"), QStringLiteral("m"));
    QTRY_COMPARE(fake.callCount(), size_t(2));
    const uint id = fake.calls()[0].id;
    // Both answers are in once a click on the marker's notice counts.
    fake.click(fake.calls()[1].id);
    QTRY_COMPARE(markerActivated.count(), 1);

    if (closedFirst) fake.close(id);
    fake.click(id + uint(idOffset), actionKey);
    fake.click(fake.calls()[1].id);
    QTRY_COMPARE(markerActivated.count(), 2);
    QCOMPARE(activated.count(), activations);
}

void TstDesktopNotifier::noService_data() {
    QTest::addColumn<bool>("withBus");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("bus without the service")
        << true << QStringLiteral("Notify : org.freedesktop.DBus.Error.ServiceUnknown");
    QTest::newRow("no bus at all") << false << QStringLiteral("Notify : no session bus");
}

void TstDesktopNotifier::noService() {
    QFETCH(bool, withBus);
    QFETCH(QString, logLine);
    RecordingLogSink log;
    const QDBusConnection bus =
        withBus ? QDBusConnection::sessionBus()
                : QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                QStringLiteral("vmtest-no-bus"));
    DesktopNotifier notifier(bus);
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    notifier.notify(QStringLiteral("s"), QStringLiteral("b"));
    QTRY_COMPARE(log.lines.size(), size_t(1));
    QCOMPARE(QString::fromStdString(log.lines[0]), logLine);
    QCOMPARE(log.errorLines(), 0);
    QCOMPARE(activated.count(), 0);
}

QTEST_GUILESS_MAIN(TstDesktopNotifier)
#include "tst_desktop_notifier.moc"
