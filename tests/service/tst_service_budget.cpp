// The request bodies all connections hold at once are bounded: a body of
// known length waits for room (others are served meanwhile), a chunked one
// finding none is refused, and small requests never wait.
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "GuardedServer.h"
#include "ServiceFixture.h"

using namespace vmtest;
using vm::service::BodyBudget;
using vm::service::kFreeBodyBytes;
using vm::service::Site;

namespace {

constexpr size_t kBodyBytes = 250 * 1024;

// A GETHOST padded to `bytes` of form body.
std::string PaddedBody(size_t bytes) {
    std::string body = FormBody({{"COMMAND", "GETHOST"}, {"TOSITE", "alpha"}}) + "&PAD=";
    return body + std::string(bytes - body.size(), 'a');
}

std::string WithLength(const std::string& body) {
    return "POST /bn/WbMessage.exe? HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded"
           "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Chunked(const std::string& body) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return "POST /bn/WbMessage.exe? HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded"
           "\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(size) + body + "\r\n0\r\n\r\n";
}

std::string ReadAll(int fd) {
    std::string answer;
    char buf[4096];
    for (long n; (n = RecvWithin(fd, buf, sizeof buf, 20)) > 0;) answer.append(buf, size_t(n));
    return answer;
}

}  // namespace

class TestServiceBudget : public QObject {
    Q_OBJECT

  private slots:
    void bodiesShareTheBudget() {
        vm::service::ServiceConfig c;
        c.maxRequestBytes = 256 * 1024;
        c.requestBodyBudgetBytes = 400 * 1024;
        ServiceWorld w(c);
        Site alpha = w.addSite("alpha");
        w.addMember(alpha, "taro", "taro-pw");
        BodyBudget& budget = w.process().bodyBudget();
        const size_t share = kBodyBytes - kFreeBodyBytes;
        // Two uploads half sent take their shares; the room left is less
        // than a third one needs.
        const std::string full = WithLength(PaddedBody(kBodyBytes));
        const std::string half = full.substr(0, full.size() / 2);
        int a = SendAndHold(w.port(), half), b = SendAndHold(w.port(), half);
        QVERIFY(a >= 0 && b >= 0);
        QTRY_COMPARE(budget.held(), 2 * share);

        QVERIFY(PostForm(w.port(), "WbMessage.exe?", FetchFields(false, alpha, "taro", "taro-pw"))
                    .ok());
        Reply chunked = Exchange(w.port(), Chunked(PaddedBody(200 * 1024)));
        QCOMPARE(chunked.status(), B(sj("混み合っています。しばらくしてからやり直してください")));

        // A third waits for its turn, and has it when one upload ends.
        int third = SendAndHold(w.port(), full);
        QVERIFY(third >= 0);
        QTRY_COMPARE(budget.waiting(), 1);
        ::close(a);
        const std::string answer = ReadAll(third);
        QVERIFY2(answer.find("OK(PGM)") != std::string::npos, answer.c_str());
        ::close(third);
        ::close(b);
        QTRY_COMPARE(budget.held(), size_t(0));
    }

    // Each framing of a body beyond its free part takes its share and is
    // answered while the budget has room.
    void everyFramingTakesItsShare_data() {
        QTest::addColumn<QByteArray>("framing");
        QTest::newRow("length") << QByteArray("Content-Length");
        QTest::newRow("chunked") << QByteArray("chunked");
        QTest::newRow("until the connection ends") << QByteArray();
    }
    void everyFramingTakesItsShare() {
        QFETCH(QByteArray, framing);
        ServiceWorld w;
        w.addSite("alpha");
        const std::string body = PaddedBody(kBodyBytes);
        std::string request;
        if (framing == "chunked")
            request = Chunked(body);
        else if (framing.isEmpty())
            request =
                "POST /bn/WbMessage.exe? HTTP/1.0\r\nContent-Type: "
                "application/x-www-form-urlencoded\r\n\r\n" +
                body;
        else
            request = WithLength(body);
        int fd = SendAndHold(w.port(), request);
        QVERIFY(fd >= 0);
        ::shutdown(fd, SHUT_WR);
        const std::string answer = ReadAll(fd);
        ::close(fd);
        QVERIFY2(answer.find("OK(PGM)") != std::string::npos, answer.c_str());
        QTRY_COMPARE(w.process().bodyBudget().held(), size_t(0));
    }

    void aWaitEndsAtItsDeadlineOrTheStop() {
        BodyBudget budget(100);
        const auto never = std::chrono::steady_clock::now() + std::chrono::hours(1);
        QVERIFY(budget.take(60, never));
        QVERIFY(!budget.take(60, std::chrono::steady_clock::now()));
        bool got = true;
        std::thread waiter([&] { got = budget.take(60, never); });
        QTRY_COMPARE(budget.waiting(), 1);
        budget.stop();
        waiter.join();
        QVERIFY(!got);
        QCOMPARE(budget.held(), size_t(60));
    }
};

QTEST_APPLESS_MAIN(TestServiceBudget)
#include "tst_service_budget.moc"
