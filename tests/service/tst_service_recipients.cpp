// Whom a send reaches: an address with a site names a member there; a bare
// nickname names the member of that nickname on the sender's own site; an
// address that names nobody refuses the whole send and shows the form to use.
#include <QtTest>

#include "ServiceFixture.h"

using namespace vmtest;
using vm::service::Site;

namespace {

// Sends one message per table row from hanako of alpha, then compares the answer's status text and
// the list of mailboxes that hold something with that row. QtTest runs addresses once for each row
// of addresses_data, each time in a new ServiceWorld, so no row sees another's mail. taro exists
// on both sites and jiro only on beta, which lets the rows tell a bare nickname from a full
// address.
const std::string kDate = "2026/03/01 10:00:00";

}  // namespace

class TestServiceRecipients : public QObject {
    Q_OBJECT
  private slots:
    void addresses_data() {
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("status");      // the answer's status text
        QTest::addColumn<QList<QByteArray>>("got");  // who got it, as nick%site
        const QByteArray hint = B(sj(" (宛先は「ニックネーム%サイト名」の形で書きます)"));
        QTest::newRow("nickname on the sender's site")
            << QByteArray("taro") << B("OK(PGM)" + sj("1 件の宛先に送信しました"))
            << QList<QByteArray>{"taro%alpha"};
        QTest::newRow("nickname with its site")
            << QByteArray("taro%beta") << B("OK(PGM)" + sj("1 件の宛先に送信しました"))
            << QList<QByteArray>{"taro%beta"};
        QTest::newRow("bare and full addresses together")
            << QByteArray("taro,jiro%beta") << B("OK(PGM)" + sj("2 件の宛先に送信しました"))
            << QList<QByteArray>{"taro%alpha", "jiro%beta"};
        QTest::newRow("bare nickname of a member of another site only")
            << QByteArray("jiro") << B(sj("宛先が見つかりません: jiro")) + hint
            << QList<QByteArray>{};
        // taro alone would be found, yet the expected list is empty: one unknown address must stop
        // delivery to the good one too. The status names just the failing address.
        QTest::newRow("full address that names nobody")
            << QByteArray("taro,nobody%beta") << B(sj("宛先が見つかりません: nobody%beta")) + hint
            << QList<QByteArray>{};
    }

    void addresses() {
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, status);
        QFETCH(QList<QByteArray>, got);
        ServiceWorld w;
        const Site alpha = w.addSite("alpha");
        const Site beta = w.addSite("beta");
        w.addMember(alpha, "hanako", "hanako-pw");
        w.addMember(alpha, "taro", "taro-pw");
        w.addMember(beta, "taro", "taro-b-pw");
        w.addMember(beta, "jiro", "jiro-pw");
        const Reply sent =
            PostForm(w.port(), "WbMessage.exe?",
                     SendFields(alpha, "hanako", "hanako-pw", to.toStdString(), kDate));
        // Compared as text and not through ok(), since two rows expect a refusal.
        QCOMPARE(sent.status(), status);

        struct Box {
            const Site& site;
            const char* nick;
            const char* pw;
        };
        QList<QByteArray> reached;
        // QCOMPARE on lists heeds order, so a row's got must follow the order of these boxes:
        // taro%alpha, taro%beta, jiro%beta.
        for (const Box& b : {Box{alpha, "taro", "taro-pw"}, Box{beta, "taro", "taro-b-pw"},
                             Box{beta, "jiro", "jiro-pw"}}) {
            const Reply r =
                PostForm(w.port(), "WbMessage.exe?", FetchFields(false, b.site, b.nick, b.pw));
            // A failed fetch has to stop the test here, or it could pass for an empty box.
            QVERIFY2(r.ok(), r.content.constData());
            if (!Lines(r.body()).empty()) reached << QByteArray(b.nick) + "%" + b.site.name.c_str();
        }
        QCOMPARE(reached, got);
    }
};

QTEST_MAIN(TestServiceRecipients)
#include "tst_service_recipients.moc"
