/*
 * Checks the conversion between UTF-8 and CP932 in both directions, and the test that tells
 * whether bytes are valid CP932. The two data tables feed the test functions of the same name; the
 * broken-input cases stand on their own. Converting never fails: what cannot be mapped turns into
 * a question mark and the text after it is kept. IsCp932 is the strict counterpart, which refuses
 * such bytes.
 */
#include <QtTest>

#include "core/Cp932.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;

class TstCp932 : public QObject {
    Q_OBJECT
  private slots:
    void toCp932_data();
    void toCp932();
    void invalidCp932BecomesQuestionMark();
    void isCp932_data();
    void isCp932();
};

void TstCp932::toCp932_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("roundTrips");
    QTest::newRow("hiragana") << QString::fromUtf8("あ") << QByteArray("\x82\xA0") << true;
    // The characters where CP932 and plain Shift_JIS tables disagree.
    QTest::newRow("wave dash as CP932 maps it")
        << QString(QChar(0xFF5E)) << QByteArray("\x81\x60") << true;
    // U+FF0D, not U+2212, is the partner of 81 7C here, so the way back must give U+FF0D again.
    QTest::newRow("full-width minus") << QString(QChar(0xFF0D)) << QByteArray("\x81\x7C") << true;
    QTest::newRow("circled digit") << QString::fromUtf8("①") << QByteArray("\x87\x40") << true;
    QTest::newRow("half-width kana") << QString::fromUtf8("ｸ") << QByteArray("\xB8") << true;
    QTest::newRow("ascii backslash stays one byte")
        << QString("a\\b") << QByteArray("a\\b") << true;
    // One question mark per character: the emoji is four bytes in UTF-8 and two QChars, yet gives
    // a single ?.
    QTest::newRow("emoji becomes ?") << QString::fromUtf8("a😀b") << QByteArray("a?b") << false;
    QTest::newRow("hangul becomes ?") << QString::fromUtf8("한x") << QByteArray("?x") << false;
}

void TstCp932::toCp932() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, roundTrips);
    const std::string cp = Utf8ToCp932(text.toUtf8().toStdString());
    QCOMPARE(B(cp), bytes);
    // Rows with a replaced character skip the way back, since a ? cannot tell what it stood for.
    if (roundTrips) QCOMPARE(QString::fromStdString(Cp932ToUtf8(cp)), text);
}

void TstCp932::invalidCp932BecomesQuestionMark() {
    // A lone lead byte at the end, and an undefined byte, must not lose the rest.
    QCOMPARE(QString::fromStdString(Cp932ToUtf8("ab\x82")), QString("ab?"));
    // A0 is no lead byte, so it is replaced alone and the z after it survives.
    QCOMPARE(QString::fromStdString(Cp932ToUtf8("a\xA0z")), QString("a?z"));
    QCOMPARE(QString::fromStdString(Utf8ToCp932("a\xFFz")), QString("a?z"));
}

void TstCp932::isCp932_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // 700 times two bytes make 1400, all valid, so a result of false would come from a character
    // cut at a buffer edge.
    const QByteArray longText = QByteArray("\x82\xA0").repeated(700);  // more than one buffer
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ascii with control bytes") << QByteArray("a\tb\r\nc\x0C\x0B") << true;
    QTest::newRow("kanji and half-width kana") << QByteArray("\x8A\xBF\x8E\x9A\xB8") << true;
    QTest::newRow("user-defined character") << QByteArray("\xF0\x40") << true;
    QTest::newRow("long text") << longText << true;
    QTest::newRow("lone lead byte at the end") << QByteArray("Invoice\x82") << false;
    // A trail byte is never below 40, so the TAB (09) cannot complete the character begun by 82.
    QTest::newRow("lead byte before a TAB") << QByteArray("Invoice\x82\tx") << false;
    QTest::newRow("undefined single byte") << QByteArray("a\xA0z") << false;
    QTest::newRow("byte above the lead bytes") << QByteArray("a\xFDz") << false;
    // Lead and trail are both in range, but no character is assigned to the pair; a check of byte
    // ranges alone would accept it.
    QTest::newRow("unassigned two-byte code") << QByteArray("\x85\x40") << false;
    // E3 81 reads as a two-byte character, which leaves 82 as a lone lead byte at the end.
    QTest::newRow("UTF-8 text") << QByteArray("\xE3\x81\x82") << false;
    QTest::newRow("lone lead byte after a long text") << longText + "\x82" << false;
}

void TstCp932::isCp932() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(IsCp932(std::string_view(text.constData(), size_t(text.size()))), valid);
}

QTEST_APPLESS_MAIN(TstCp932)
#include "tst_cp932.moc"
