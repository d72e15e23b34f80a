// The text of a forward: its subject and the header block of the original
// above the original's body, as the compose window takes them (CP932, CR LF).
#include <QtTest>

#include "core/Record.h"
#include "mail/ForwardText.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

// Each data row fills a record, and the texts made from it are compared whole as CP932 bytes, so a
// changed label or line break in the block fails every row.
class TstForwardText : public QObject {
    Q_OBJECT
  private slots:
    void headerBlockAndBody_data();
    void headerBlockAndBody();
};

// The first five columns go into the record; from, to and body are the pieces the expected text is
// built from.
void TstForwardText::headerBlockAndBody_data() {
    QTest::addColumn<QString>("fromName");
    QTest::addColumn<QString>("fromSite");
    QTest::addColumn<QString>("toName");
    QTest::addColumn<QString>("toList");
    QTest::addColumn<QByteArray>("honbun");  // as the record holds it
    QTest::addColumn<QString>("from");       // the 送信者 line's address
    QTest::addColumn<QString>("to");         // the 宛先 line
    QTest::addColumn<QString>("body");       // the original's body below the block
    // FromName has no percent sign, so FromSite is added: hanako and demo give hanako%demo. The
    // recipient gets no site: with an empty ToList the 宛先 line is ToName as it stands.
    QTest::newRow("a fetched sender is written with its site")
        << "hanako"
        << "demo"
        << "taro"
        << "" << QByteArray("本文") << "hanako%demo"
        << "taro"
        << "本文";
    // FromSite is filled here too; adding it again would give hanako%demo%demo.
    QTest::newRow("a sender written in full stays as written")
        << "hanako%demo"
        << "demo"
        << "taro"
        << "" << QByteArray("x") << "hanako%demo"
        << "taro"
        << "x";
    // The wide sign counts as a separator as well, and it is kept rather than turned into the
    // ASCII one.
    QTest::newRow("one written with a wide percent sign too")
        << "hanako％demo"
        << "demo"
        << "taro"
        << "" << QByteArray("x") << "hanako％demo"
        << "taro"
        << "x";
    // TARO%demo and taro%demo differ only in case and count as one recipient; ToName's spelling is
    // the one kept, after jiro%demo.
    QTest::newRow("every recipient, merged as the viewer shows them")
        << "hanako"
        << "demo"
        << "taro%demo"
        << "jiro%demo,TARO%demo" << QByteArray("x") << "hanako%demo"
        << "jiro%demo,taro%demo"
        << "x";
    // The bytes 0c 0b come out as CR LF and 0c 08 as a tab.
    QTest::newRow("a body fetched in this run loses the field codec's escapes")
        << "hanako"
        << "demo"
        << "taro"
        << "" << QByteArray("一行目\x0c\x0b二行目\x0c\x08tab") << "hanako%demo"
        << "taro"
        << "一行目\r\n二行目\ttab";
}

void TstForwardText::headerBlockAndBody() {
    QFETCH(QString, fromName);
    QFETCH(QString, fromSite);
    QFETCH(QString, toName);
    QFETCH(QString, toList);
    QFETCH(QByteArray, honbun);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, body);
    TArMastData r;
    r.set(slot::FromName, sj(fromName.toUtf8().constData()));
    r.set(slot::FromSite, sj(fromSite.toUtf8().constData()));
    r.set(slot::ToName, sj(toName.toUtf8().constData()));
    r.set(slot::ToList, sj(toList.toUtf8().constData()));
    r.set(slot::Title, sj("会議の件"));
    r.set(slot::FromDate, "2026/03/01 10:00:00");
    r.set(slot::Honbun, sj(honbun.constData()));
    QCOMPARE(B(ForwardTitle(r)), B(sj("Fw: 会議の件")));
    // The two leading line breaks belong to ForwardBody's result, and an empty line parts 表題 from
    // the body.
    const QString expected = "\r\n\r\n---------- 転送メッセージ ----------\r\n送信者 : " + from +
                             "\r\n送信日時 : 2026/03/01 10:00:00\r\n宛先 : " + to +
                             "\r\n表題 : 会議の件\r\n\r\n" + body;
    QCOMPARE(B(ForwardBody(r)), B(sj(expected.toUtf8().constData())));
}

QTEST_MAIN(TstForwardText)
#include "tst_forward_text.moc"
