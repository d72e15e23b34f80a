// Requests against a database whose write lock someone else holds (another
// process writing): a GET that writes nothing is answered at once, a request
// that must write waits for the lock within its deadline and is then told
// the service is busy, never given the generic error.
#include <QtTest>

#include "ServiceFixture.h"

using namespace vmtest;
using vm::service::Database;
using vm::service::Site;

namespace {
const std::string kDate = "2026/03/01 10:00:00";
}

class TestServiceLocks : public QObject {
    Q_OBJECT

    struct World {
        ServiceWorld w;
        Site alpha;
        explicit World(vm::service::ServiceConfig config) : w(config) {
            alpha = w.addSite("alpha");
            w.addMember(alpha, "taro", "taro-pw");
            w.addMember(alpha, "hanako", "hanako-pw");
        }
        Reply post(const Fields& f) { return PostForm(w.port(), "WbMessage.exe?", f); }
        Reply send(const std::string& date) {
            return post(SendFields(alpha, "hanako", "hanako-pw", "taro%alpha", date));
        }
    };

  private slots:
    void getOfFetchedCopiesTakesNoLock() {
        World t({});
        QVERIFY(t.send(kDate).ok());
        const Fields get = FetchFields(false, t.alpha, "taro", "taro-pw");
        const QByteArray first = t.post(get).body();
        QCOMPARE(int(Lines(first).size()), 1);
        Database writer(Database::FileIn(t.w.dataDir()));
        writer.exec("BEGIN IMMEDIATE");
        Reply again = t.post(get);
        QVERIFY2(again.ok(), again.content.constData());
        QCOMPARE(again.body(), first);
        writer.exec("ROLLBACK");
    }

    void writeWaitsThenSaysBusy_data() {
        QTest::addColumn<bool>("send");  // else a GET of a copy never fetched (its mark)
        QTest::newRow("send") << true;
        QTest::newRow("GET of a new copy") << false;
    }
    void writeWaitsThenSaysBusy() {
        QFETCH(bool, send);
        vm::service::ServiceConfig c;
        c.requestDeadlineSeconds = 1;
        World t(c);
        QVERIFY(t.send(kDate).ok());
        Database writer(Database::FileIn(t.w.dataDir()));
        writer.exec("BEGIN IMMEDIATE");
        Reply r = send ? t.send("2026/03/01 10:00:01")
                       : t.post(FetchFields(false, t.alpha, "taro", "taro-pw"));
        QCOMPARE(r.status(), B(sj("混み合っています。しばらくしてからやり直してください")));
        writer.exec("ROLLBACK");
        // Nothing was taken: the copy is answered (and marked) once the lock is free.
        Reply get = t.post(FetchFields(false, t.alpha, "taro", "taro-pw"));
        QCOMPARE(int(Lines(get.body()).size()), 1);
    }
};

QTEST_APPLESS_MAIN(TestServiceLocks)
#include "tst_service_locks.moc"
