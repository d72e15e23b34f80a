// Fetching from a real velmora-service over loopback through the real
// transport: every message sent arrives as one record whatever its columns
// hold, and a delivery is stored once however often it is fetched.
#include <QtTest>

#include "core/TextRoutines.h"
#include "service/ServiceFixture.h"
#include "support/EndOfTest.h"
#include "support/ServiceAccount.h"

using namespace vmtest;
namespace slot = vm::slot;

namespace {

const std::string kSecond = "2026/03/01 10:00:00";

std::unique_ptr<ServiceWorld> DemoWorld() {
    auto w = std::make_unique<ServiceWorld>();
    const vm::service::Site demo = w->addSite("demo");
    const vm::service::Site other = w->addSite("other");
    w->addMember(demo, "taro", "taro-pw");
    w->addMember(demo, "hanako", "hanako-pw");
    w->addMember(other, "hanako", "other-pw");
    return w;
}

}  // namespace

class FetchDeliveryTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void lineBreaksStayInTheirColumn() {
        auto w = DemoWorld();
        const vm::service::Site demo = w->site("demo");
        // Title and body as sent; both come back with CR LF breaks.
        const std::vector<std::pair<std::string, std::string>> sent = {
            {"lone\nLF", "body\nwith\nLF"},
            {"lone\rCR", "body\rwith\rCR"},
            {"CR\r\nLF", "body\r\nwith\r\nCR LF"},
        };
        const std::vector<std::pair<QByteArray, QByteArray>> arrived = {
            {"lone\r\nLF", "body\r\nwith\r\nLF"},
            {"lone\r\nCR", "body\r\nwith\r\nCR"},
            {"CR\r\nLF", "body\r\nwith\r\nCR LF"},
        };
        for (size_t i = 0; i < sent.size(); ++i) {
            Reply r = PostForm(w->port(), "WbMessage.exe?",
                               SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                          "2026/03/01 10:00:0" + std::to_string(i), sent[i].first,
                                          sent[i].second));
            QVERIFY2(r.ok(), r.content.constData());
        }
        ServiceAccount c;
        QVERIFY2(c.signIn(w->host(), "taro", "taro-pw"), c.message.c_str());
        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージ : 3 件")));
        QCOMPARE(c.store->MasterCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(B(vm::UnescapeField(c.store->at(row)[slot::Title])), arrived[row].first);
            QCOMPARE(B(vm::UnescapeField(c.store->at(row)[slot::Honbun])), arrived[row].second);
            QCOMPARE(c.slotOf(row, slot::FromName), QByteArray("hanako"));
            QCOMPARE(c.slotOf(row, slot::FromSite), QByteArray("demo"));
            QCOMPARE(c.slotOf(row, slot::Kakuninbi), B(sj("(未読)")));
        }
    }

    void deliveriesOfOneSecondAreAllKept_data() {
        QTest::addColumn<bool>("nokosu");
        QTest::newRow("kept on the site: fetched again, added once") << true;
        QTest::newRow("removed from the site") << false;
    }
    void deliveriesOfOneSecondAreAllKept() {
        QFETCH(bool, nokosu);
        auto w = DemoWorld();
        const vm::service::Site demo = w->site("demo");
        const vm::service::Site other = w->site("other");
        // Four letters from hanako%demo and one from hanako%other, all sent
        // in the same second.
        for (int i = 1; i <= 4; ++i) {
            Reply r = PostForm(w->port(), "WbMessage.exe?",
                               SendFields(demo, "hanako", "hanako-pw", "taro%demo", kSecond,
                                          "letter " + std::to_string(i)));
            QVERIFY2(r.ok(), r.content.constData());
        }
        Reply r = PostForm(w->port(), "WbMessage.exe?",
                           SendFields(other, "hanako", "other-pw", "taro%demo", kSecond, "fifth"));
        QVERIFY2(r.ok(), r.content.constData());

        ServiceAccount c;
        c.conn.nokosu = nokosu;
        QVERIFY2(c.signIn(w->host(), "taro", "taro-pw"), c.message.c_str());
        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージ : 5 件")));
        QCOMPARE(c.store->MasterCount(), 5);
        QList<QByteArray> titles;
        for (int row = 0; row < 5; ++row) titles << c.slotOf(row, slot::Title);
        QCOMPARE(titles,
                 (QList<QByteArray>{"letter 1", "letter 2", "letter 3", "letter 4", "fifth"}));
        QCOMPARE(c.slotOf(4, slot::FromSite), QByteArray("other"));

        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージなし")));
        QCOMPARE(c.store->MasterCount(), 5);

        // The next start knows them from Master.dat.
        std::string msg;
        QVERIFY(c.store->SaveMaster(msg));
        c.restart();
        QCOMPARE(c.store->MasterCount(), 5);
        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージなし")));
        QCOMPARE(c.store->MasterCount(), 5);
    }
};

QTEST_GUILESS_MAIN(FetchDeliveryTest)
#include "tst_fetch_delivery.moc"
