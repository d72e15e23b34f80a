// Requests that overlap: a send whose answer is slow, through the real
// transport, while a fetch appends messages and 送信 is pressed again; and,
// on the recording transport holding each job's request until the test lets
// it go, a fetch and a send ending in either order, two sends one after the
// other, and a close during a fetch, its download or a send. Nothing is lost
// or duplicated.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>

#include "ComposeFixture.h"
#include "core/Texts.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/Jobs.h"
#include "support/LoopbackServer.h"
#include "support/ModalSteps.h"

using namespace vm;
using namespace vmtest;
using vmtest::B;
using vmtest::ComposeRig;
using vmtest::sj;

namespace {

// One message line of a fetch answer: columns 1, 5 and 7 filled.
std::string Message(const std::string& fromDate, const std::string& fromName) {
    return "1\t\ttitle\tbody\t" + fromDate + "\t\t" + fromName;
}

// The same with an attachment, a.txt, of the message n1 of u7.
std::string MessageWithFile(const std::string& fromDate, const std::string& fromName) {
    return "1\t\ttitle\tbody\t" + fromDate + "\tn1\t" + fromName +
           "\t\t\t\t\t\t\t\t\tu7\t\t\t\ta.txt";
}

bool Holds(const std::string& raw, const char* text) {
    return raw.find(text) != std::string::npos;
}

}  // namespace

class TstSendWhileFetching : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void fetchAndSecondPressDuringASend();
    void fetchAndSendEndInEitherOrder_data();
    void fetchAndSendEndInEitherOrder();
    void twoSendsOfDifferentMessages();
    void closeDuringAJob_data();
    void closeDuringAJob();
};

void TstSendWhileFetching::fetchAndSecondPressDuringASend() {
    std::atomic<int> sends{0};
    const std::string accepted = "x\tOK(PGM)\r\n" + sj("送信受付完了") + "\r\n";
    const std::string fetched = "x\tOK(PGM)\r\n" + Message("2026/03/01 09:00:00", "hanako") +
                                "\r\n" + Message("2026/03/01 09:01:00", "jiro") + "\r\n";
    LoopbackServer server([&](const std::string& raw) {
        if (Holds(raw, "COMMAND=SENDWIN")) {
            ++sends;
            return LoopbackServer::Reply{LoopbackServer::Http(200, accepted), 2000};
        }
        if (Holds(raw, "COMMAND=GETDEL"))
            return LoopbackServer::Reply{LoopbackServer::Http(200, fetched)};
        return LoopbackServer::Reply{LoopbackServer::Http(200, "x\tNG\r\n")};
    });
    ComposeRig r(false);
    r.main.connection().host = server.host();
    r.main.showConnection();
    r.compose.show();
    r.write("hanako%demo", "sent while fetching", "body");

    bool sendingMeanwhile = false;
    bool buttonEnabledMeanwhile = true;
    int countAfterFetch = -1;
    bool sendingAfterFetch = false;
    QTimer::singleShot(200, &r.compose, [&] {
        sendingMeanwhile = r.compose.sending();
        buttonEnabledMeanwhile = r.part<QPushButton>("SpeedButton1")->isEnabled();
        r.main.BtGetClick();
        // The fetch ends when its answer comes, while the send still waits.
        QVERIFY(QTest::qWaitFor([&] { return !r.main.fetchRunning(); }));
        countAfterFetch = r.main.store().MasterCount();
        sendingAfterFetch = r.compose.sending();
        // The user presses 送信 again while the first send still waits.
        r.compose.SpeedButton1Click();
    });
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());

    QVERIFY(sendingMeanwhile);
    QVERIFY(!buttonEnabledMeanwhile);
    QCOMPARE(countAfterFetch, 2);
    QVERIFY(sendingAfterFetch);
    QCOMPARE(sends.load(), 1);
    const std::vector<std::string> requests = server.requests();
    QCOMPARE(requests.size(), size_t(2));
    QVERIFY(Holds(requests[0], "COMMAND=SENDWIN"));
    QVERIFY(Holds(requests[1], "COMMAND=GETDEL"));

    QCOMPARE(r.main.store().MasterCount(), 3);
    QCOMPARE(B(r.record(0)[slot::FromName]), QByteArray("hanako"));
    QCOMPARE(B(r.record(0)[slot::Folder]), B(sj("受信箱")));
    QCOMPARE(B(r.record(1)[slot::FromName]), QByteArray("jiro"));
    QCOMPARE(B(r.record(1)[slot::Folder]), B(sj("受信箱")));
    const RecordView sent = r.record(2);
    QCOMPARE(B(sent[slot::RecNo]), QByteArray("0002"));
    QCOMPARE(B(sent[slot::Folder]), B(sj("送信箱")));
    QCOMPARE(B(sent[slot::Title]), QByteArray("sent while fetching"));
    QCOMPARE(B(sent[slot::ToName]), QByteArray("hanako%demo"));
    QCOMPARE(r.main.selectedTreeNode(), 3);
    QCOMPARE(r.listIndexes(), QStringList{"2"});
    QVERIFY(r.part<QPushButton>("SpeedButton1")->isEnabled());
}

void TstSendWhileFetching::fetchAndSendEndInEitherOrder_data() {
    QTest::addColumn<bool>("sendFirst");
    QTest::newRow("the fetch ends first") << false;
    QTest::newRow("the send ends first") << true;
}

void TstSendWhileFetching::fetchAndSendEndInEitherOrder() {
    QFETCH(bool, sendFirst);
    ComposeRig r;
    r.compose.show();
    r.write("hanako%demo", "sent", "body");
    // Answers go out in the order the requests are let go.
    const std::string accepted = "x\tOK(PGM)\r\n" + sj("送信受付完了") + "\r\n";
    const std::string fetched = "x\tOK(PGM)\r\n" + Message("2026/03/01 09:00:00", "jiro") + "\r\n";
    r.transport.answer(sendFirst ? accepted : fetched);
    r.transport.answer(sendFirst ? fetched : accepted);
    // A fetch that ends after the send collects its confirmation.
    if (sendFirst) r.transport.answer("x\tOK(PGM)\r\n");
    r.transport.hold();
    r.compose.SpeedButton1Click();
    QVERIFY(r.transport.held(1));
    r.main.BtGetClick();
    QVERIFY(r.transport.held(2));
    r.transport.let(sendFirst ? 0 : 1);  // request 0 is the send, 1 the fetch
    if (sendFirst) {
        QVERIFY(QTest::qWaitFor([&] { return !r.compose.sending(); }));
        QVERIFY(r.main.fetchRunning());
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !r.main.fetchRunning(); }));
        QVERIFY(r.compose.sending());
    }
    QCOMPARE(r.main.store().MasterCount(), 1);
    QCOMPARE(B(r.record(0)[slot::Folder]), B(sj(sendFirst ? "送信箱" : "受信箱")));
    r.transport.release();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.main.store().MasterCount(), 2);
    QCOMPARE(B(r.record(1)[slot::Folder]), B(sj(sendFirst ? "受信箱" : "送信箱")));
    QCOMPARE(r.transport.calls.size(), size_t(sendFirst ? 3 : 2));
}

// While the first send waits, the user changes the message and presses 送信:
// nothing goes out. Once the first is filed, the changed one is sent as a
// message of its own, under a stamp of its own.
void TstSendWhileFetching::twoSendsOfDifferentMessages() {
    ComposeRig r;
    r.compose.show();
    r.write("hanako%demo", "first", "body");
    const std::string accepted = "x\tOK(PGM)\r\n" + sj("送信受付完了") + "\r\n";
    r.transport.answer(accepted);
    r.transport.answer(accepted);
    r.transport.hold();
    r.compose.SpeedButton1Click();
    QVERIFY(r.transport.held());
    r.write("hanako%demo", "second", "other body");
    r.compose.SpeedButton1Click();
    r.transport.release();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.transport.calls.size(), size_t(1));
    QCOMPARE(r.main.store().MasterCount(), 1);
    // What the window held when the first was accepted went with it.
    QCOMPARE(B(r.record(0)[slot::Title]), QByteArray("first"));
    r.main.BtNewClick();
    r.write("hanako%demo", "second", "other body");
    {
        vmtest::FixedClock later(2030, 1, 1, 0, 0, 0);
        r.compose.SpeedButton1Click();
        QVERIFY(vmtest::JobsEnded());
    }
    QCOMPARE(r.transport.calls.size(), size_t(2));
    QCOMPARE(r.main.store().MasterCount(), 2);
    QCOMPARE(B(r.record(1)[slot::Title]), QByteArray("second"));
    QVERIFY(r.record(1)[slot::Soushinbi] != r.record(0)[slot::Soushinbi]);
}

// A close while a job runs waits for it, then saves what it brought and
// keeps what the compose window still holds unsent. The close comes from the
// test's level or, as in the program, from inside the application's event
// loop.
void TstSendWhileFetching::closeDuringAJob_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("inAppLoop");
    QTest::newRow("a fetch's answer") << "fetch" << false;
    QTest::newRow("a fetch's answer, closed in the application's loop") << "fetch" << true;
    QTest::newRow("a fetch's attachment download") << "download" << false;
    QTest::newRow("a send's answer") << "send" << false;
    QTest::newRow("a send's answer, closed in the application's loop") << "send" << true;
    QTest::newRow("a send that gets no answer") << "failed send" << false;
}

void TstSendWhileFetching::closeDuringAJob() {
    QFETCH(QString, job);
    QFETCH(bool, inAppLoop);
    ComposeRig r;
    const bool sending = job.endsWith("send");
    if (job == "fetch")
        r.transport.answer("x\tOK(PGM)\r\n" + Message("2026/03/01 09:00:00", "jiro") + "\r\n");
    if (job == "download") {
        r.transport.answer("x\tOK(PGM)\r\n" + MessageWithFile("2026/03/01 09:00:00", "jiro") +
                           "\r\n");
        r.transport.answer("file bytes");
    }
    if (job == "send") r.transport.answer("x\tOK(PGM)\r\n" + sj("送信受付完了") + "\r\n");
    if (job == "failed send") r.transport.fail();
    QSignalSpy closed(&r.main, &TFormMain::formClosed);
    // The send that failed asks whether to send it later: not now, so the
    // close keeps it in 草稿.
    vmtest::ModalSteps steps;
    if (job == "failed send") steps.when<QMessageBox>([](QMessageBox* box) { box->reject(); });
    r.transport.hold();
    if (sending) {
        r.compose.show();
        r.write("hanako%demo", "closing", "body");
        r.compose.SpeedButton1Click();
    } else {
        r.main.BtGetClick();
    }
    QVERIFY(r.transport.held());
    if (job == "download") {
        // The GETDEL's answer comes; the download is held in its turn.
        r.transport.let(0);
        QVERIFY(QTest::qWaitFor([&] { return r.transport.calls.size() == 2; }));
        QVERIFY(r.transport.held());
        QVERIFY(r.transport.calls[1].isGet);
    }
    const auto closeThenRelease = [&] {
        r.main.close();
        QCOMPARE(closed.count(), 0);
        QCOMPARE(r.main.statusText(), QString("終了処理中：通信が終わるのを待っています"));
        r.transport.release();
    };
    if (inAppLoop) {
        QEventLoop app;
        connect(&r.main, &TFormMain::formClosed, &app, &QEventLoop::quit);
        QTimer::singleShot(0, &app, closeThenRelease);
        // Only a bound should the close never come.
        QTimer::singleShot(30000, &app, &QEventLoop::quit);
        app.exec();
    } else {
        closeThenRelease();
    }
    QVERIFY(vmtest::JobsEnded());
    QTRY_COMPARE(closed.count(), 1);
    QFile master(r.f.path("Data/Master.dat"));
    QVERIFY(master.open(QIODevice::ReadOnly));
    const QByteArray saved = master.readAll();
    if (!sending) QVERIFY(saved.contains("jiro"));
    if (job == "download")
        QCOMPARE(QDir(r.f.path("ATTACH")).entryList({"a*.txt"}, QDir::Files).size(), 1);
    if (sending) {
        // Sent: in 送信箱; not sent: kept in 草稿.
        QVERIFY(saved.contains("closing"));
        QCOMPARE(saved.contains(B(sj("送信箱"))), job == "send");
        QCOMPARE(saved.contains(B(sj("草稿"))), job == "failed send");
    }
}

QTEST_MAIN(TstSendWhileFetching)
#include "tst_send_while_fetching.moc"
