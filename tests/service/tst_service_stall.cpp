// Clients that connect and then stall (silent, or a byte now and then) neither
// keep others waiting nor hold their connection past the request deadline;
// one address cannot take every connection.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "GuardedServer.h"
#include "ServiceFixture.h"

using namespace vmtest;

namespace {

constexpr int kStalled = 64;
constexpr int kDeadlineSeconds = 2;

Reply GetHost(int port) {
    return PostForm(port, "WbMessage.exe?", {{"COMMAND", "GETHOST"}, {"TOSITE", "alpha"}});
}

// How many of `fds` the service has closed (what it sends before closing is
// read and dropped), waiting until all are closed or `limitMs` has passed.
size_t WaitClosed(const std::vector<int>& fds, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    std::vector<bool> closed(fds.size(), false);
    size_t left = fds.size();
    while (left > 0 && clock.elapsed() < limitMs) {
        std::vector<pollfd> polls;
        std::vector<size_t> which;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (closed[i]) continue;
            polls.push_back({fds[i], POLLIN, 0});
            which.push_back(i);
        }
        if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
        for (size_t k = 0; k < polls.size(); ++k) {
            if (polls[k].revents == 0) continue;
            char buf[512];
            long n = ::recv(polls[k].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                closed[which[k]] = true;
                --left;
            }
        }
    }
    return fds.size() - left;
}

// Sends one byte on each socket every `everyMs` until stopped.
class Dripper {
  public:
    Dripper(const std::vector<int>& fds, int everyMs) {
        thread_ = std::thread([this, fds, everyMs] {
            while (!stop_) {
                for (int fd : fds) ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                for (int waited = 0; waited < everyMs && !stop_; waited += 20)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Dripper() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

class TestServiceStall : public QObject {
    Q_OBJECT

  private slots:
    void stalledConnections_data() {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<bool>("drip");
        const QByteArray post = "POST /bn/WbMessage.exe? HTTP/1.0\r\n";
        QTest::newRow("silent") << QByteArray() << false;
        QTest::newRow("half a request line, then silent") << QByteArray("POST /bn/Wb") << false;
        QTest::newRow("head dripping a byte at a time") << post + "X-Slow: " << true;
        QTest::newRow("body dripping a byte at a time")
            << post + "Content-Length: 100000\r\n\r\nCOMMAND=" << true;
    }
    void stalledConnections() {
        QFETCH(QByteArray, opening);
        QFETCH(bool, drip);
        vm::service::ServiceConfig c;
        c.requestDeadlineSeconds = kDeadlineSeconds;
        c.timeoutSeconds = 30;  // only the deadline can end the stalled ones
        ServiceWorld w(c);
        w.addSite("alpha");
        QElapsedTimer sinceOpened;
        sinceOpened.start();
        std::vector<int> fds;
        for (int i = 0; i < kStalled; ++i) {
            int fd = SendAndHold(w.port(), opening.toStdString());
            QVERIFY(fd >= 0);
            fds.push_back(fd);
        }
        {
            std::unique_ptr<Dripper> dripper;
            if (drip) dripper = std::make_unique<Dripper>(fds, 300);
            QElapsedTimer clock;
            clock.start();
            Reply r = GetHost(w.port());
            QVERIFY2(r.ok(), r.content.constData());
            QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
            // Closed by the deadline, dripping or not (a generous margin for a busy machine).
            QCOMPARE(WaitClosed(fds, (kDeadlineSeconds + 6) * 1000), fds.size());
        }
        QVERIFY(sinceOpened.elapsed() >= kDeadlineSeconds * 1000 - 100);
        for (int fd : fds) ::close(fd);
        QVERIFY(GetHost(w.port()).ok());
    }

    void burstOfConnectionsGetsAThreadEach() {
        // A thread already idle has not woken for the first of a burst when
        // the next arrives: each still needs a thread of its own.
        vm::service::ElasticPool pool(16);
        std::atomic<int> started{0}, sawAll{0};
        pool.enqueue([&] { ++started; });
        for (int i = 0; i < 100 && started < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        constexpr int kBurst = 8;
        for (int i = 0; i < kBurst; ++i) {
            pool.enqueue([&] {
                ++started;
                for (int k = 0; k < 300 && started < kBurst + 1; ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (started == kBurst + 1) ++sawAll;
            });
        }
        pool.shutdown();
        QCOMPARE(sawAll.load(), kBurst);
    }

    void oneAddressCannotTakeEveryConnection() {
        vm::service::ServiceConfig c;
        c.maxConnectionsPerAddress = 4;
        ServiceWorld w(c);
        w.addSite("alpha");
        std::vector<int> fds;
        for (int i = 0; i < 5; ++i) {
            fds.push_back(SendAndHold(w.port(), "", "127.0.0.2"));
            QVERIFY(fds.back() >= 0);
        }
        // One of the five from that address is closed at once, the others wait
        // for their request; another address is served meanwhile.
        QCOMPARE(WaitClosed(fds, 1500), size_t(1));
        QVERIFY(GetHost(w.port()).ok());
        for (int fd : fds) ::close(fd);
    }
};

QTEST_APPLESS_MAIN(TestServiceStall)
#include "tst_service_stall.moc"
