/*
 * Checks the byte-level rules for double-byte text: which bytes start a two-byte character, how
 * long the character at an offset is, how two texts compare, and what file name remains of a path.
 * The rules build on each other. A trail byte may have the value of a backslash or of another lead
 * byte, so text has to be walked from its start, character by character, and a search for single
 * bytes would cut characters in half. Each table is read by the test function of the same name.
 */
#include <QtTest>

#include "core/Dbcs.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

class TstDbcs : public QObject {
    Q_OBJECT
  private slots:
    void leadBytes_data();
    void leadBytes();
    void compare_data();
    void compare();
    void charLen_data();
    void charLen();
    void namePart_data();
    void namePart();
};

// The rows sit on both sides of each range edge: 81 to 9F and E0 to FC are lead bytes, while A0 to
// DF between them are not.
void TstDbcs::leadBytes_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<bool>("lead");
    QTest::newRow("ascii") << 0x41 << false;
    QTest::newRow("0x80 unused") << 0x80 << false;
    QTest::newRow("first lead") << 0x81 << true;
    QTest::newRow("last low lead") << 0x9F << true;
    QTest::newRow("half-width kana") << 0xA0 << false;
    QTest::newRow("kana end") << 0xDF << false;
    QTest::newRow("first high lead") << 0xE0 << true;
    QTest::newRow("last lead") << 0xFC << true;
    QTest::newRow("0xFD") << 0xFD << false;
}

void TstDbcs::leadBytes() {
    QFETCH(int, byte);
    QFETCH(bool, lead);
    // The cast matters: as a signed char, 0x81 would be negative and miss a comparison with the
    // ranges.
    QCOMPARE(IsLeadByte(static_cast<unsigned char>(byte)), lead);
}

void TstDbcs::compare_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equalSensitive");
    QTest::addColumn<bool>("equalInsensitive");
    QTest::newRow("same ascii") << QByteArray("a") << QByteArray("a") << true << true;
    QTest::newRow("ascii case") << QByteArray("a") << QByteArray("A") << false << true;
    // 82 81 is the full-width small a and 82 60 the full-width capital A. Ignoring case must work
    // on whole characters, as the bytes differ by more than the ASCII case bit.
    QTest::newRow("full-width case")
        << QByteArray("\x82\x81") << QByteArray("\x82\x60") << false << true;
    QTest::newRow("different kana")
        << QByteArray("\x82\xA0") << QByteArray("\x82\xA2") << false << false;
}

void TstDbcs::compare() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equalSensitive);
    QFETCH(bool, equalInsensitive);
    // Only equality is checked; the sign of the result, and so the sort order, is left open.
    QCOMPARE(CompareTextA(a.toStdString(), b.toStdString()) == 0, equalSensitive);
    QCOMPARE(CompareTextIA(a.toStdString(), b.toStdString()) == 0, equalInsensitive);
}

void TstDbcs::charLen_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("length");
    QTest::newRow("ascii") << QByteArray("ab") << 0 << 1;
    QTest::newRow("kanji") << QByteArray("\x95\x5C") << 0 << 2;  // 表
    // ソ is 83 5C: its second byte is a backslash, and still part of the character.
    QTest::newRow("so whose second byte is a backslash") << QByteArray("\x83\x5C") << 0 << 2;
    QTest::newRow("high lead byte") << QByteArray("\xE0\x40") << 0 << 2;
    // 81 is valid both as lead and as trail byte. Read from offset 0, the first two bytes form one
    // character and the third is left over.
    QTest::newRow("lead byte taken as trail") << QByteArray("\x81\x81\x81") << 0 << 2;
    QTest::newRow("half-width kana") << QByteArray("\xB1\x81") << 0 << 1;
    // With nothing after it the lead byte counts as one byte, so a loop that advances by CharLen
    // stays within the text.
    QTest::newRow("lone lead byte at the end") << QByteArray("a\x83") << 1 << 1;
}

void TstDbcs::charLen() {
    QFETCH(QByteArray, text);
    QFETCH(int, at);
    QFETCH(int, length);
    const std::string s = text.toStdString();
    QCOMPARE(CharLen(s, static_cast<size_t>(at)), static_cast<size_t>(length));
}

// Backslash, slash and colon all separate, and the part after the last of them is the result. An
// empty result means that the path names no file.
void TstDbcs::namePart_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("part");
    QTest::newRow("plain name") << QByteArray("a.txt") << QByteArray("a.txt");
    QTest::newRow("backslash path") << QByteArray("sub\\a.txt") << QByteArray("a.txt");
    QTest::newRow("parent folder") << QByteArray("..\\a.txt") << QByteArray("a.txt");
    QTest::newRow("slash path") << QByteArray("../../x/a.txt") << QByteArray("a.txt");
    QTest::newRow("drive") << QByteArray("C:a.txt") << QByteArray("a.txt");
    QTest::newRow("path with / \\ and :")
        << QByteArray("C:\\dir/sub\\x:a.txt") << QByteArray("a.txt");
    QTest::newRow("last separator a slash")
        << QByteArray("C:\\dir\\sub/a.txt") << QByteArray("a.txt");
    // ソ is 83 5C: its second byte is no folder separator.
    QTest::newRow("trail byte 5C is kept") << B(sj("ソ.txt")) << B(sj("ソ.txt"));
    // 表 is 95 5C, so the path begins 95 5C 5C 83 5C. Only the middle 5C separates; the other two
    // are trail bytes.
    QTest::newRow("path to a name with trail byte 5C") << B(sj("表\\ソ.txt")) << B(sj("ソ.txt"));
    // The last byte is 5C, but as the trail byte of ソ; taken for a separator it would leave an
    // empty name.
    QTest::newRow("name ending in so") << B(sj("C:\\書類\\ソ")) << B(sj("ソ"));
    QTest::newRow("lone lead byte at the end") << QByteArray("dir\\a\x83") << QByteArray("a\x83");
    QTest::newRow("lone lead byte after a separator")
        << QByteArray("dir/\x83") << QByteArray("\x83");
    QTest::newRow("ends in a separator") << QByteArray("sub\\") << QByteArray();
    // A single dot and two dots stand for folders, so they give nothing even after the path is cut
    // off. Three dots are an ordinary name and stay.
    QTest::newRow("dot") << QByteArray("sub/.") << QByteArray();
    QTest::newRow("dot dot") << QByteArray("..") << QByteArray();
    QTest::newRow("dot dot after a drive") << QByteArray("C:..") << QByteArray();
    QTest::newRow("three dots name a file") << QByteArray("...") << QByteArray("...");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstDbcs::namePart() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, part);
    QCOMPARE(B(AttachmentNamePart(name.toStdString())), part);
}

QTEST_APPLESS_MAIN(TstDbcs)
#include "tst_dbcs.moc"
