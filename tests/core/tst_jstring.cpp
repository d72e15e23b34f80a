/*
 * Checks the string helpers that count in characters rather than bytes, and the escaping of bytes
 * outside ASCII. Positions start at 1, so jPos can use 0 for not found, and a two-byte character
 * counts once. jCount ties the two measures together by returning characters and reporting the
 * bytes they take. Requests outside the text give an empty or shortened result, not an error.
 */
#include <QtTest>

#include "core/JString.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

class TstJString : public QObject {
    Q_OBJECT
  private slots:
    void jCopy_data();
    void jCopy();
    void jPos_data();
    void jPos();
    void jCountStopsAtLimit();
    void escapeHighBytes_data();
    void escapeHighBytes();
};

void TstJString::jCopy_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("result");
    const QByteArray aiu = B(sj("あいう"));
    QTest::newRow("second character") << aiu << 2 << 1 << B(sj("い"));
    // Index 0 is read as 1, yet a negative index gives an empty result. A count past the end takes
    // what is there.
    QTest::newRow("index 0 counts as 1, count past end") << aiu << 0 << 10 << aiu;
    QTest::newRow("index past end") << aiu << 4 << 1 << QByteArray();
    QTest::newRow("negative index") << aiu << -1 << 1 << QByteArray();
    QTest::newRow("zero count") << aiu << 1 << 0 << QByteArray();
    // The two characters from position 2 are あ and b, three bytes in all.
    QTest::newRow("mixed widths") << B(sj("aあb")) << 2 << 2 << B(sj("あb"));
    QTest::newRow("first ten of a long body")
        << B(sj("本文の最初の十文字だけを表示する")) << 1 << 10 << B(sj("本文の最初の十文字だ"));
    QTest::newRow("lead byte at the very end stays one byte")
        << QByteArray("ab\x82") << 3 << 1 << QByteArray("\x82");
}

void TstJString::jCopy() {
    QFETCH(QByteArray, text);
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QByteArray, result);
    // The vm:: is needed: inside the class, a plain jCopy would find the test slot of that name
    // first.
    QCOMPARE(B(vm::jCopy(text.toStdString(), index, count)), result);
}

void TstJString::jPos_data() {
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("pos");
    QTest::newRow("third character") << B(sj("う")) << B(sj("あいう")) << 3;
    // The % is at byte 5 but is the third character, so the answer is 3.
    QTest::newRow("ascii after two-byte") << QByteArray("%") << B(sj("あい%")) << 3;
    // あ = 82 A0, い = 82 A2: the bytes A0 82 exist only across the boundary.
    QTest::newRow("match across a boundary is none")
        << QByteArray("\xA0\x82") << B(sj("あい")) << 0;
    QTest::newRow("empty pattern") << QByteArray() << B(sj("あ")) << 0;
    QTest::newRow("empty text") << QByteArray("a") << QByteArray() << 0;
    QTest::newRow("longer pattern than text") << QByteArray("abc") << QByteArray("ab") << 0;
    QTest::newRow("first of two") << QByteArray("b") << QByteArray("abab") << 2;
}

void TstJString::jPos() {
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(int, pos);
    QCOMPARE(vm::jPos(pattern.toStdString(), text.toStdString()), pos);
}

void TstJString::jCountStopsAtLimit() {
    std::string s = sj("あaい");
    int bytes = 0;
    // A limit of 2 stops after a and あ, which take 1 + 2 = 3 bytes.
    QCOMPARE(jCount(s.c_str(), 2, &bytes), 2);
    QCOMPARE(bytes, 3);
    // A limit of 0 means no limit: three characters, 1 + 2 + 2 = 5 bytes.
    QCOMPARE(jCount(s.c_str(), 0, &bytes), 3);
    QCOMPARE(bytes, 5);
    // bytes still holds 5 here, so the 0 checked next shows that it is written for empty text too.
    QCOMPARE(jCount("", 0, &bytes), 0);
    QCOMPARE(bytes, 0);
}

void TstJString::escapeHighBytes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("two bytes lower-case hex") << B(sj("あ")) << QByteArray("%82%a0");
    // A % already in the text passes as it is, so an escaped text cannot be told from one that
    // held the same %82 literally.
    QTest::newRow("ascii specials unchanged")
        << QByteArray("FILE=a b&c%d") << QByteArray("FILE=a b&c%d");
    QTest::newRow("half-width kana") << QByteArray("\xB1") << QByteArray("%b1");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstJString::escapeHighBytes() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    QCOMPARE(B(EscapeHighBytes(text.toStdString())), escaped);
}

QTEST_APPLESS_MAIN(TstJString)
#include "tst_jstring.moc"
