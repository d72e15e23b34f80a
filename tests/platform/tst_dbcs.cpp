/*
 * Checks two rules for double-byte text: which bytes start a two-byte character, and when two
 * strings count as equal with and without regard to case. The lead-byte rows sit at the edges of
 * the two ranges, 0x81 to 0x9F and 0xE0 to 0xFC, where an off-by-one mistake would show.
 */
#include <QtTest>

#include "platform/Dbcs.h"

using namespace vm;

class TstDbcs : public QObject {
    Q_OBJECT
private slots:
    void leadBytes_data();
    void leadBytes();
    void compare_data();
    void compare();
};

void TstDbcs::leadBytes_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<bool>("lead");
    QTest::newRow("ascii") << 0x41 << false;
    QTest::newRow("0x80 unused") << 0x80 << false;
    QTest::newRow("first lead") << 0x81 << true;
    QTest::newRow("last low lead") << 0x9F << true;
    // From here to 0xDF lies the gap between the lead ranges, where a byte stands alone.
    QTest::newRow("half-width kana") << 0xA0 << false;
    QTest::newRow("kana end") << 0xDF << false;
    QTest::newRow("first high lead") << 0xE0 << true;
    QTest::newRow("last lead") << 0xFC << true;
    QTest::newRow("0xFD") << 0xFD << false;
}

void TstDbcs::leadBytes() {
    QFETCH(int, byte);
    QFETCH(bool, lead);
    QCOMPARE(IsLeadByte(static_cast<unsigned char>(byte)), lead);
}

void TstDbcs::compare_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equalSensitive");
    QTest::addColumn<bool>("equalInsensitive");
    QTest::newRow("same ascii") << QByteArray("a") << QByteArray("a") << true << true;
    QTest::newRow("ascii case") << QByteArray("a") << QByteArray("A") << false << true;
    // Full-width a and A. Their trail bytes differ by 0x21, not by the 0x20 of ASCII, so case has
    // to be folded by whole character.
    QTest::newRow("full-width case") << QByteArray("\x82\x81") << QByteArray("\x82\x60") << false << true;
    QTest::newRow("different kana") << QByteArray("\x82\xA0") << QByteArray("\x82\xA2") << false << false;
}

void TstDbcs::compare() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equalSensitive);
    QFETCH(bool, equalInsensitive);
    // Only equality is checked; the sign, which would give the sort order, is left open.
    QCOMPARE(CompareTextA(a.toStdString(), b.toStdString()) == 0, equalSensitive);
    QCOMPARE(CompareTextIA(a.toStdString(), b.toStdString()) == 0, equalInsensitive);
}

QTEST_APPLESS_MAIN(TstDbcs)
#include "tst_dbcs.moc"
