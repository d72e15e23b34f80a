// The crossing between QString and CP932 bytes the windows use.
#include <QtTest>

#include "mail/QtCp932.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;

class TstQtCp932 : public QObject {
    Q_OBJECT
  private slots:
    void toCp932_data();
    void toCp932();
    void fromCp932_data();
    void fromCp932();
};

void TstQtCp932::toCp932_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("a%b") << QByteArray("a%b");
    // Both characters end in 0x5C, which is a backslash when read alone, so it must stay the
    // second half of its character.
    QTest::newRow("kanji with trail byte 5C")
        << QStringLiteral("表ソ") << QByteArray("\x95\x5C\x83\x5C");
    // Stays a two-byte character and is not narrowed to the ASCII percent sign.
    QTest::newRow("full-width percent") << QStringLiteral("％") << QByteArray("\x81\x93");
    // CP932 pairs 0x8160 with U+FF5E, while other Shift_JIS tables use U+301C.
    QTest::newRow("wave dash as CP932 maps it") << QString(QChar(0xFF5E)) << QByteArray("\x81\x60");
    QTest::newRow("unmappable becomes ?") << QStringLiteral("a한b") << QByteArray("a?b");
    // The emoji is a surrogate pair, two QChars, but one character, so one question mark replaces
    // both.
    QTest::newRow("emoji becomes one ?") << QStringLiteral("x😀") << QByteArray("x?");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TstQtCp932::toCp932() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(B(ToCp932(text)), bytes);
}

void TstQtCp932::fromCp932_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("abc") << QStringLiteral("abc");
    QTest::newRow("kanji with trail byte 5C")
        << QByteArray("\x95\x5C\x83\x5C") << QStringLiteral("表ソ");
    QTest::newRow("half-width kana") << QByteArray("\xB1") << QStringLiteral("ｱ");
    // Only the undefined byte is replaced; the z after it is not swallowed as a trail byte.
    QTest::newRow("undefined byte becomes ?") << QByteArray("a\xA0z") << QStringLiteral("a?z");
    // 0x82 needs a second byte, and the text ends before it.
    QTest::newRow("lone lead byte at the end becomes ?")
        << QByteArray("ab\x82") << QStringLiteral("ab?");
    // The length is given because the literal would otherwise end at its NUL.
    QTest::newRow("nul byte kept")
        << QByteArray("a\0b", 3) << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
}

void TstQtCp932::fromCp932() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The view carries the size, so the conversion gets the bytes after a NUL too.
    QCOMPARE(FromCp932(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))),
             text);
}

QTEST_APPLESS_MAIN(TstQtCp932)
#include "tst_qt_cp932.moc"
