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
#include "SelfSigned.h"
#include "ServiceFixture.h"
#include "TlsClient.h"

using namespace vmtest;

namespace {

constexpr int kStalled = 64;
constexpr int kDeadlineSeconds = 2;

Reply GetHost(int port) {
    return PostForm(port, "WbMessage.exe?", {{"COMMAND", "GETHOST"}, {"TOSITE", "alpha"}});
}

// `count` connections from `sources` in turn, each having sent `opening`
// (then a byte every 300 ms when `drip`); each one the service closes is
// opened again at once, as a client bent on holding the service would, until
// the crowd is destroyed.
class Crowd {
  public:
    Crowd(int port, int count, const std::vector<const char*>& sources, std::string opening,
          bool drip)
        : port_(port), opening_(std::move(opening)) {
        for (int i = 0; i < count; ++i) {
            const char* from = sources[size_t(i) % sources.size()];
            conns_.push_back({SendAndHold(port_, opening_, from), from});
        }
        thread_ = std::thread([this, drip] { run(drip); });
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
        for (const auto& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
    }
    bool allOpened() const {
        for (const auto& c : conns_)
            if (c.fd < 0) return false;
        return true;
    }
    int reopened() const { return reopened_; }

  private:
    struct Conn {
        int fd;
        const char* from;
    };
    void run(bool drip) {
        QElapsedTimer sinceDrip;
        sinceDrip.start();
        while (!stop_) {
            std::vector<pollfd> polls;
            for (const auto& c : conns_) polls.push_back({c.fd, POLLIN, 0});
            ::poll(polls.data(), polls.size(), 50);
            for (size_t i = 0; i < conns_.size() && !stop_; ++i) {
                char buf[512];
                if (polls[i].revents == 0 ||
                    ::recv(conns_[i].fd, buf, sizeof buf, MSG_DONTWAIT) > 0)
                    continue;
                ::close(conns_[i].fd);
                conns_[i].fd = SendAndHold(port_, opening_, conns_[i].from);
                ++reopened_;
            }
            if (drip && sinceDrip.elapsed() >= 300) {
                for (const auto& c : conns_) ::send(c.fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                sinceDrip.restart();
            }
        }
    }

    const int port_;
    const std::string opening_;
    std::vector<Conn> conns_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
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

    // The service is full of stalled connections from a few addresses that
    // come back as soon as they are closed; a request from another address
    // is still answered.
    void fewAddressesCannotLockOthersOut_data() {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("connections");
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<bool>("drip");
        QTest::addColumn<bool>("tls");
        QTest::newRow("300 silent from 4 addresses") << 4 << 300 << QByteArray() << false << false;
        QTest::newRow("260 dripping heads from 3 addresses")
            << 3 << 260 << QByteArray("POST /bn/WbMessage.exe? HTTP/1.0\r\nX-Slow: ") << true
            << false;
        QTest::newRow("300 stalled in the TLS handshake from 4 addresses")
            << 4 << 300 << QByteArray() << false << true;
    }
    void fewAddressesCannotLockOthersOut() {
        QFETCH(int, addresses);
        QFETCH(int, connections);
        QFETCH(QByteArray, opening);
        QFETCH(bool, drip);
        QFETCH(bool, tls);
        vm::service::ServiceConfig c;
        c.maxConnections = 16;
        c.maxConnectionsPerAddress = 12;
        c.requestDeadlineSeconds = 30;  // nothing ends the stalled ones during the test
        Wire wire(tls);
        QVERIFY(wire.serve(c));
        ServiceWorld w(c);
        w.addSite("alpha");
        const std::vector<const char*> sources = {"127.0.0.2", "127.0.0.3", "127.0.0.4",
                                                  "127.0.0.5"};
        Crowd crowd(w.port(), connections, {sources.begin(), sources.begin() + addresses},
                    opening.toStdString(), drip);
        QVERIFY(crowd.allOpened());
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer clock;
            clock.start();
            Reply r = wire.getHost(w.port());
            QVERIFY2(r.ok(), r.content.constData());
            QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
        }
        // The crowd's thread notices a closed connection at its next poll.
        QTRY_VERIFY_WITH_TIMEOUT(crowd.reopened() > 0, 5000);
    }

    void clientKey_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        auto row = [](const char* name, const char* address, const char* key) {
            QTest::newRow(name) << QString(address) << QString(key);
        };
        row("IPv4", "192.0.2.7", "192.0.2.7");
        row("IPv4-mapped IPv6", "::ffff:192.0.2.7", "192.0.2.7");
        row("IPv6: its /64", "2001:db8:1:2:a:b:c:d", "2001:db8:1:2::/64");
        row("IPv6: same /64, another host", "2001:db8:1:2::1", "2001:db8:1:2::/64");
        row("IPv6 loopback", "::1", "::/64");
        row("not an address", "-", "-");
    }
    void clientKey() {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QCOMPARE(QString::fromStdString(vm::service::ClientKey(address.toStdString())), key);
    }

    void oneAddressCannotTakeEveryConnection_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain HTTP") << false;
        // Counted by the peer's address while still in the handshake.
        QTest::newRow("TLS") << true;
    }
    void oneAddressCannotTakeEveryConnection() {
        QFETCH(bool, tls);
        vm::service::ServiceConfig c;
        c.maxConnectionsPerAddress = 4;
        Wire wire(tls);
        QVERIFY(wire.serve(c));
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
        QVERIFY(wire.getHost(w.port()).ok());
        for (int fd : fds) ::close(fd);
    }
};

QTEST_APPLESS_MAIN(TestServiceStall)
#include "tst_service_stall.moc"
