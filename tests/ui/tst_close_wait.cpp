// Closing the main window while a request waits: the windows stay responsive
// during the request, so the close arrives in the middle of it. Whatever the
// request still brings in must reach Master.dat.
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "MainWindowFixture.h"
#include "ScriptedWindow.h"
#include "core/Texts.h"
#include "store/MasterTable.h"
#include "store/Outbox.h"
#include "support/Bytes.h"
#include "support/Jobs.h"
#include "support/LoopbackServer.h"
#include "ui/AppWindows.h"

using namespace vm;
using namespace vmtest;

namespace {

// Columns 1-7 of a fetched message.
const std::string kLine = "1\tme\ttitle\tbody\t2026/03/01 10:00:00\t12\thanako";

// What the window showed while the fetch still waited for its answer.
struct DuringWait {
    bool visible = false;
    int closedSignals = -1;
    QString status;
};

}  // namespace

class CloseWaitTest : public QObject {
    Q_OBJECT
  private slots:
    void closeDuringFetchKeepsItsMessage_data();
    void closeDuringFetchKeepsItsMessage();
    void closeDuringAFlushWaitsForTheSendUnderWay();
};

void CloseWaitTest::closeDuringFetchKeepsItsMessage_data() {
    QTest::addColumn<int>("closes");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QByteArray>("closeDuring");
    QTest::newRow("one close waits for the fetch") << 1 << false << QByteArray("GETDEL");
    QTest::newRow("a second close still waits and saves") << 2 << false << QByteArray("GETDEL");
    // The lookup ends before the fetch is asked again: the close must not
    // slip in between the two requests.
    QTest::newRow("a close during the lookup of a moved host waits for the fetch")
        << 1 << true << QByteArray("GETDYN");
}

void CloseWaitTest::closeDuringFetchKeepsItsMessage() {
    QFETCH(int, closes);
    QFETCH(bool, moved);
    QFETCH(QByteArray, closeDuring);
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;
    QSignalSpy closed(&main, &TFormMain::formClosed);

    // The fetch's answer is held back until the window has been asked to
    // close (the asks run on the window's thread, inside the fetch's wait).
    std::atomic<bool> asked{false};
    DuringWait during;
    std::string host;
    LoopbackServer server([&](const std::string& raw) {
        const bool fetch = raw.find("COMMAND=GETDEL") != std::string::npos;
        const bool lookup = raw.find("COMMAND=GETDYN") != std::string::npos;
        if (raw.find("COMMAND=" + closeDuring.toStdString()) == std::string::npos)
            return LoopbackServer::Reply{LoopbackServer::Http(
                200, fetch ? "x\tOK(PGM)\r\n" + kLine + "\r\n" : "x\tOK(PGM)\r\n")};
        QMetaObject::invokeMethod(
            &main,
            [&] {
                for (int i = 0; i < closes; ++i) main.close();
                during = {main.isVisible(), static_cast<int>(closed.count()), main.statusText()};
                asked = true;
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 2000 && !asked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        LoopbackServer::Reply r{
            LoopbackServer::Http(200, "x\tOK(PGM)\r\n" + (lookup ? host : kLine) + "\r\n")};
        r.delayMs = 100;
        return r;
    });

    Connection& c = main.connection();
    c.siteName = "demo";
    c.nickname = "taro";
    c.curPass = "pw";
    host = server.host();
    // A moved host: the fetch finds nobody at the old address, asks the
    // directory server for the new one and fetches again there.
    const LoopbackServer::RefusingHost refusing;
    c.host = moved ? refusing.host() : host;
    c.dynamic = moved ? "$k" : "";
    c.sysUser = "u7";
    main.findChild<QLineEdit*>("EdDirectoryHost")->setText(QString::fromStdString(host));
    main.showConnection();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    QTimer::singleShot(0, &main, [&] { main.BtGetClick(); });
    QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, 30000);

    QVERIFY(asked);
    QVERIFY(during.visible);
    QCOMPARE(during.closedSignals, 0);
    QCOMPARE(during.status, QString("終了処理中：通信が終わるのを待っています"));
    QCOMPARE(main.store().MasterCount(), 1);
    QFile file(f.path("Data/Master.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 2);  // one line and what follows its CR LF
    QVERIFY2(lines[0].startsWith("0001\tme\ttitle\tbody\t2026/03/01 10:00:00\t12\thanako\t"),
             lines[0].constData());
    QVERIFY(lines[1].isEmpty());
}

// A close while the outbox is being sent waits for the send under way, as for
// any request; the flush then stops there, and what it did is saved.
void CloseWaitTest::closeDuringAFlushWaitsForTheSendUnderWay() {
    ScriptedWindow r;
    r.w->show();
    for (const char* stamp : {"2027/01/04 09:00:01", "2027/01/04 09:00:02"}) {
        TArMastData rec;
        rec.set(slot::ToName, "hanako%demo");
        rec.set(slot::Title, stamp);
        rec.set(slot::FromDate, stamp);
        rec.set(slot::Soushinbi, stamp);
        rec.set(slot::FromName, "taro");
        std::string msg;
        QVERIFY(Outbox(r.w->store()).Queue(rec, {}, msg));
    }
    r.t.answerService("OK(PGM)", "");  // the fetch: nothing new
    r.t.answerService("OK(PGM)", sj("送信受付完了"));
    // The first send waits; the close comes meanwhile.
    r.t.during = [&r] {
        if (r.t.calls.size() == 1) r.t.hold();
    };
    QSignalSpy closed(r.w.get(), &TFormMain::formClosed);
    r.w->BtGetClick();
    QVERIFY(r.t.held());
    QCOMPARE(r.t.calls.size(), size_t(2));
    r.w->close();
    QCOMPARE(r.w->statusText(), QString("終了処理中：通信が終わるのを待っています"));
    QCOMPARE(closed.count(), 0);
    r.t.release();
    QVERIFY(vmtest::JobsEnded());
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(r.t.calls.size(), size_t(2));  // the second was not sent
    MasterStore saved(r.w->StartDir());
    std::string msg;
    QVERIFY(saved.ReadMaster(msg));
    QCOMPARE(saved.folderOf(0), int(kSent));
    QCOMPARE(saved.folderOf(1), int(kOutbox));
}

QTEST_MAIN(CloseWaitTest)
#include "tst_close_wait.moc"
