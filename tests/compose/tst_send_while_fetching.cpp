// A send whose answer is slow, through the real transport and event loop: a
// fetch that appends messages and a second press of 送信 while it waits lose
// and duplicate nothing.
#include <QTimer>
#include <atomic>

#include "ComposeFixture.h"
#include "core/Texts.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/LoopbackServer.h"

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

bool Holds(const std::string& raw, const char* text) {
    return raw.find(text) != std::string::npos;
}

}  // namespace

class TstSendWhileFetching : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void fetchAndSecondPressDuringASend();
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

QTEST_MAIN(TstSendWhileFetching)
#include "tst_send_while_fetching.moc"
