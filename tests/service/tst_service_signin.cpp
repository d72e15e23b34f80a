// Sign-in under guessing and load, over loopback against a real service: a
// password that passed is remembered for a while, repeated failures wait
// longer and longer (the same for unknown nicknames), and only a few password
// checks run at once. The service's clock is set by the test and its waits
// are only recorded, so nothing here sleeps or times.
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "AdminCommands.h"
#include "Passwords.h"
#include "ServiceFixture.h"

using namespace vmtest;
using vm::service::PasswordVerifications;
using vm::service::ServiceConfig;
using vm::service::Site;

namespace {

const char* kOtherAddress = "127.0.0.2";

// One site with taro; the sign-in clock and the failure waits are the test's.
struct Guarded {
    ServiceWorld w;
    Site alpha;
    std::atomic<long long> now{1000};
    std::mutex mutex;
    QList<int> waits;  // seconds, in order

    explicit Guarded(const ServiceConfig& c) : w(c) {
        alpha = w.addSite("alpha");
        w.addMember(alpha, "taro", "taro-pw");
        auto& guard = w.process().signInGuard();
        guard.setClock([this] { return now.load(); });
        guard.setDelay([this](std::chrono::seconds s) {
            std::lock_guard<std::mutex> lock(mutex);
            waits.push_back(int(s.count()));
        });
    }
    Reply check(const std::string& nick, const std::string& pw, const char* from = nullptr) {
        return PostForm(w.port(), "WbMessage.exe?", CheckFields(alpha, nick, pw), from);
    }
    QList<int> takeWaits() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(waits, {});
    }
};

ServiceConfig Limits(int accountFailures, int addressFailures) {
    ServiceConfig c;
    c.signIn.accountFailures = accountFailures;
    c.signIn.addressFailures = addressFailures;
    c.signIn.maxDelaySeconds = 4;
    return c;
}

}  // namespace

class TestServiceSignIn : public QObject {
    Q_OBJECT

  private slots:
    void verifiedPasswordIsRemembered() {
        Guarded g(ServiceConfig{});
        struct Step {
            const char* what;
            long long advance;  // seconds on the sign-in clock before the request
            bool fetch;         // GET instead of CHECK
            const char* password;
            bool accepted;
            long long checks;  // full password checks the request took
        };
        const Step steps[] = {
            {"the first sign-in takes the full check", 0, false, "taro-pw", true, 1},
            {"a fetch with the same password takes none", 10, true, "taro-pw", true, 0},
            {"a wrong password always takes the full check", 0, false, "taro-px", false, 1},
            {"and leaves the right one remembered", 0, true, "taro-pw", true, 0},
            {"ten minutes after the check it is checked again", 590, false, "taro-pw", true, 1},
            {"and remembered from then on", 599, true, "taro-pw", true, 0},
        };
        for (const Step& s : steps) {
            g.now += s.advance;
            const long long before = PasswordVerifications();
            Reply r = s.fetch ? PostForm(g.w.port(), "WbMessage.exe?",
                                         FetchFields(false, g.alpha, "taro", s.password))
                              : g.check("taro", s.password);
            QVERIFY2(r.ok() == s.accepted, s.what);
            QVERIFY2(PasswordVerifications() - before == s.checks, s.what);
        }

        // A new password: the remembered old one no longer passes.
        std::istringstream in("new-pw\n");
        std::ostringstream out, err;
        QCOMPARE(vm::service::RunCommandLine(
                     {"set-password", "alpha", "taro", "--data", g.w.dataDir()}, in, out, err),
                 0);
        long long before = PasswordVerifications();
        QVERIFY(!g.check("taro", "taro-pw").ok());
        QCOMPARE(PasswordVerifications() - before, 1LL);
        QVERIFY(g.check("taro", "new-pw").ok());
        before = PasswordVerifications();
        QVERIFY(g.check("taro", "new-pw").ok());
        QCOMPARE(PasswordVerifications() - before, 0LL);
        QCOMPARE(g.takeWaits(), QList<int>());
    }

    void repeatedFailuresWait_data() {
        QTest::addColumn<QList<QByteArray>>("nicks");  // wrong-password attempts, in order
        QTest::addColumn<QList<int>>("waits");
        // At most 3 failures per nickname and 5 per address without a wait.
        const QList<QByteArray> taro(7, "taro"), nobody(7, "nobody");
        QTest::newRow("one known nickname") << taro << QList<int>{1, 2, 4, 4};
        QTest::newRow("an unknown nickname waits the same") << nobody << QList<int>{1, 2, 4, 4};
        QTest::newRow("many nicknames from one address")
            << QList<QByteArray>{"n1", "n2", "n3", "n4", "n5", "n6", "n7"} << QList<int>{1, 2};
    }
    void repeatedFailuresWait() {
        QFETCH(QList<QByteArray>, nicks);
        Guarded g(Limits(3, 5));
        for (const QByteArray& nick : nicks) {
            QCOMPARE(g.check(nick.toStdString(), "guess").status(),
                     B(sj("ニックネームまたはパスワードが違います")));
        }
        QTEST(g.takeWaits(), "waits");
    }

    void waitsEndWithTheWindowAndSpareTheRememberedPassword() {
        Guarded g(Limits(3, 100));
        QVERIFY(g.check("taro", "taro-pw").ok());
        for (int i = 0; i < 5; ++i) QVERIFY(!g.check("taro", "guess", kOtherAddress).ok());
        QCOMPARE(g.takeWaits(), (QList<int>{1, 2}));
        // The member's own requests with the remembered password do not wait.
        const long long before = PasswordVerifications();
        QVERIFY(g.check("taro", "taro-pw").ok());
        QCOMPARE(PasswordVerifications() - before, 0LL);
        QCOMPARE(g.takeWaits(), QList<int>());
        // Guesses from any address still do.
        QVERIFY(!g.check("taro", "guess").ok());
        QCOMPARE(g.takeWaits(), QList<int>{4});
        // Fifteen minutes after the failures they no longer count.
        g.now += 900;
        QVERIFY(!g.check("taro", "guess").ok());
        QCOMPARE(g.takeWaits(), QList<int>());
    }

    // With room for two checks, two more requests wait for a turn until their
    // deadline and are then told to try again; no third check ever runs.
    // Three failures are allowed without a wait.
    void onlyAFewChecksRunAtOnce() {
        ServiceConfig c;
        c.signIn.maxVerifications = 2;
        c.signIn.accountFailures = 3;
        c.requestDeadlineSeconds = 1;
        Guarded g(c);
        std::mutex m;
        std::condition_variable changed;
        int inside = 0, peak = 0;
        bool release = false;
        g.w.process().signInGuard().setVerifier([&](const std::string&, const std::string&) {
            std::unique_lock<std::mutex> lock(m);
            peak = std::max(peak, ++inside);
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
            --inside;
            return false;
        });
        std::vector<QByteArray> statuses(4);
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (size_t i = 0; i < statuses.size(); ++i) {
            clients.emplace_back([&, i] {
                statuses[i] = g.check("taro", "guess").status();
                ++answered;
            });
        }
        auto finish = [&] {
            {
                std::lock_guard<std::mutex> lock(m);
                release = true;
            }
            changed.notify_all();
            for (auto& t : clients) t.join();
            clients.clear();
        };
        struct Finally {
            std::function<void()> f;
            ~Finally() { f(); }
        } finally{finish};
        QTRY_VERIFY_WITH_TIMEOUT(answered.load() >= 2, 15000);
        finish();
        const QByteArray busy = B(sj("混み合っています。しばらくしてからやり直してください"));
        const QByteArray wrong = B(sj("ニックネームまたはパスワードが違います"));
        QCOMPARE(std::count(statuses.begin(), statuses.end(), busy), 2L);
        QCOMPARE(std::count(statuses.begin(), statuses.end(), wrong), 2L);
        QCOMPARE(peak, 2);
        // Turned away untried, they are no failures: two wrong passwords so far.
        QCOMPARE(g.check("taro", "guess").status(), wrong);
        QCOMPARE(g.takeWaits(), QList<int>());
    }
};

QTEST_MAIN(TestServiceSignIn)
#include "tst_service_signin.moc"
