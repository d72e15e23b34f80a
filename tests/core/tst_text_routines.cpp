/*
 * Checks the routines that work on Shift-JIS byte strings: cutting at a delimiter, splitting a
 * TAB-separated line into a record, escaping fields, replacing text, parsing integers and filling
 * a count into a pattern. Apart from two plain tests, the checks are table-driven: Qt Test runs a
 * slot once per row of the slot with the same name plus _data. QFETCH finds a column by its name
 * and type, so both must agree with addColumn. The tests share no state; each builds its own
 * strings or record, so their order does not matter.
 */
#include <QtTest>

#include "core/Record.h"
#include "core/TextRoutines.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

class TstTextRoutines : public QObject {
    Q_OBJECT
  private slots:
    void getToken_data();
    void getToken();
    void getTokenLoopDropsTrailingEmptyPiece();
    void splitRecord_data();
    void splitRecord();
    void splitRecordEmptiesPreviousContent();
    void splitRecordUndoesEscapes_data();
    void splitRecordUndoesEscapes();
    void fieldCodec_data();
    void fieldCodec();
    void replaceAll_data();
    void replaceAll();
    void parseInt_data();
    void parseInt();
    void formatCount_data();
    void formatCount();
};

// head is what the call hands out, rest is what it leaves in the text; the delimiter itself is in
// neither.
void TstTextRoutines::getToken_data() {
    QTest::addColumn<QByteArray>("delim");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("lower-case delimiter finds upper-case text, pieces keep case")
        << QByteArray("ok(pgm)") << QByteArray("Head\tOK(PGM) Done") << QByteArray("Head\t")
        << QByteArray(" Done");
    QTest::newRow("paren in Japanese folder caption")
        << QByteArray("(") << B(sj("受信箱(未読)")) << B(sj("受信箱")) << B(sj("未読)"));
    // With no delimiter left the text becomes empty, which is what ends a loop over the pieces.
    QTest::newRow("no delimiter takes all")
        << QByteArray(",") << QByteArray("abc") << QByteArray("abc") << QByteArray();
    QTest::newRow("empty text gives empty head")
        << QByteArray(",") << QByteArray() << QByteArray() << QByteArray();
    // An empty delimiter counts as not found; matching at offset 0 would take nothing away, and a
    // loop over the pieces would never end.
    QTest::newRow("empty delimiter never matches")
        << QByteArray() << QByteArray("a,b") << QByteArray("a,b") << QByteArray();
    // "ソ" is 83 5C: its trail byte is a backslash and must not match.
    QTest::newRow("trail byte is not a match")
        << QByteArray("\\") << B(sj("ソ\\x")) << B(sj("ソ")) << QByteArray("x");
    // "ー" is 81 5B; "[" is 5B.
    QTest::newRow("trail byte bracket skipped")
        << QByteArray("[") << B(sj("ーa[b")) << B(sj("ーa")) << QByteArray("b");
    // An empty head does not mean the end: the delimiter is consumed and the text still holds "x".
    QTest::newRow("leading delimiter gives empty head")
        << QByteArray("\t") << QByteArray("\tx") << QByteArray() << QByteArray("x");
}

void TstTextRoutines::getToken() {
    QFETCH(QByteArray, delim);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, rest);
    std::string t = text.toStdString();
    // Not empty at the start, so the rows that expect an empty head prove that the call overwrites
    // it.
    std::string h = "stale";
    GetToken(delim.toStdString(), t, h);
    QCOMPARE(B(h), head);
    QCOMPARE(B(t), rest);
}

// "a,b," gives "a" and leaves "b,", then gives "b" and leaves nothing, so the loop stops before an
// empty third piece. Callers that loop this way cannot tell "a,b," from "a,b".
void TstTextRoutines::getTokenLoopDropsTrailingEmptyPiece() {
    std::string text = "a,b,";
    std::string piece;
    QStringList pieces;
    while (!text.empty()) {
        GetToken(",", text, piece);
        pieces << QString::fromStdString(piece);
    }
    QCOMPARE(pieces, QStringList({"a", "b"}));
}

void TstTextRoutines::splitRecord_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("filled");  // slots 1..filled are non-empty, the rest empty
    // The numbers 1 to 30 with 29 TABs between them, none after the last; columns 24 to 30 have no
    // slot to go to.
    QByteArray thirty;
    for (int i = 1; i <= 30; ++i) thirty += QByteArray::number(i) + (i < 30 ? "\t" : "");
    QTest::newRow("thirty columns fill 23, drop the rest") << thirty << true << 23;
    QTest::newRow("short line leaves the rest empty") << QByteArray("12\tb\tc") << true << 3;
    // The result depends on the first column being an integer, but the slots are filled either
    // way: false does not mean an untouched record.
    QTest::newRow("SYS line is not a message") << QByteArray("SYS\tx\ty") << false << 3;
    QTest::newRow("signed number") << QByteArray("-7\tx") << true << 2;
    QTest::newRow("number with a blank is no integer") << QByteArray(" 7\tx") << false << 2;
    // A TAB is never the second byte of a character: a stray lead byte
    // before it does not swallow it.
    QTest::newRow("lead byte before a TAB") << QByteArray("12\tInvoice\x82\tc\x82") << true << 3;
    // 4294967296 is 2 to the power 32. The first column is judged by its form, a sign and digits,
    // not by its range, unlike ParseInt, which refuses 99999999999.
    QTest::newRow("number wider than 32 bits") << QByteArray("4294967296\tx") << true << 2;
    QTest::newRow("number wider than 64 bits")
        << QByteArray("-123456789012345678901234\tx") << true << 2;
    QTest::newRow("sign alone is no integer") << QByteArray("+\tx") << false << 2;
}

void TstTextRoutines::splitRecord() {
    QFETCH(QByteArray, line);
    QFETCH(bool, result);
    QFETCH(int, filled);
    TArMastData rec;
    QCOMPARE(SplitRecord(line.toStdString(), rec), result);
    // With filled at 3, slots 1 to 3 must hold text and slots 4 to 23 must be empty.
    for (int i = 1; i <= 23; ++i) QCOMPARE(rec[i].empty(), i > filled);
    QVERIFY(rec[0].empty());
    QVERIFY(rec[24].empty());
}

// An answer's columns are escaped as in Master.dat; the slots take the text
// they mean, as a load gives them.
void TstTextRoutines::splitRecordUndoesEscapes_data() {
    QTest::addColumn<QByteArray>("column");
    QTest::addColumn<QByteArray>("text");
    // The literals are cut after each escape because b and c are hex digits: "\x08b" in one piece
    // would be read as a single escape.
    QTest::newRow("TAB and CR LF escapes") << QByteArray(
                                                  "a\x0C\x08"
                                                  "b\x0C\x0B"
                                                  "c")
                                           << QByteArray("a\tb\r\nc");
    // The first 0C is followed by another 0C and stays, the second pairs with 08 into a TAB, and
    // the last has nothing after it and stays.
    QTest::newRow("a 0x0C before anything else stays")
        << QByteArray("\x0C\x0C\x08\x0C") << QByteArray("\x0C\t\x0C");
    QTest::newRow("no escape: unchanged") << QByteArray("a\rb\nc") << QByteArray("a\rb\nc");
}

// The column is used twice, once before a TAB and once at the end of the line. Splitting has to
// come before unescaping: a TAB made from 0C 08 too early would start a new column and shift the
// later ones.
void TstTextRoutines::splitRecordUndoesEscapes() {
    QFETCH(QByteArray, column);
    QFETCH(QByteArray, text);
    TArMastData rec;
    QVERIFY(SplitRecord(("12\t" + column + "\t" + column).toStdString(), rec));
    QCOMPARE(B(rec[slot::ToName]), text);
    QCOMPARE(B(rec[slot::Title]), text);
}

// A record used again must not keep values of the earlier line: the empty second column and the
// columns the short line lacks are both cleared.
void TstTextRoutines::splitRecordEmptiesPreviousContent() {
    TArMastData rec;
    for (int i = 0; i < TArMastData::size(); ++i) rec.set(i, "old");
    QVERIFY(SplitRecord("12\t\tc", rec));
    QCOMPARE(B(rec[slot::RecNo]), QByteArray("12"));
    QCOMPARE(B(rec[slot::ToName]), QByteArray(""));
    QCOMPARE(B(rec[slot::Title]), QByteArray("c"));
    QCOMPARE(B(rec[slot::Honbun]), QByteArray(""));
    QCOMPARE(B(rec[0]), QByteArray("old"));  // slots 0 and 24 are never touched
    QCOMPARE(B(rec[24]), QByteArray("old"));
}

// Each row is checked in both directions, so a new row must be one that escapes and unescapes back
// to the same bytes.
void TstTextRoutines::fieldCodec_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("tab and CR LF") << QByteArray("a\tb\r\nc")
                                   << QByteArray(
                                          "a\x0C\x08"
                                          "b\x0C\x0B"
                                          "c");
    // Only CR directly followed by LF is escaped; either one alone passes through.
    QTest::newRow("lone CR and LF stay") << QByteArray("a\rb\nc") << QByteArray("a\rb\nc");
    QTest::newRow("Japanese untouched")
        << B(sj("本文\r\n二行目")) << B(sj("本文")) + "\x0C\x0B" + B(sj("二行目"));
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstTextRoutines::fieldCodec() {
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, escaped);
    QCOMPARE(B(EscapeField(plain.toStdString())), escaped);
    QCOMPARE(B(UnescapeField(escaped.toStdString())), plain);
}

void TstTextRoutines::replaceAll_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("repl");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("every occurrence") << QByteArray("a%b%") << QByteArray("%") << B(sj("％"))
                                      << QByteArray("a") + B(sj("％")) + "b" + B(sj("％"));
    QTest::newRow("case-sensitive")
        << QByteArray("aAa") << QByteArray("a") << QByteArray("x") << QByteArray("xAx");
    // The search text occurs in its own replacement, so scanning the result again would never
    // finish. Each of the two letters is replaced once, giving four.
    QTest::newRow("replaced text not rescanned")
        << QByteArray("aa") << QByteArray("a") << QByteArray("aa") << QByteArray("aaaa");
    // "％" is 81 93 and "、" is 81 41: they share the lead byte, so only a match on both bytes
    // leaves the "、" whole.
    QTest::newRow("full-width to ascii")
        << B(sj("a％b、c")) << B(sj("％")) << QByteArray("%") << B(sj("a%b、c"));
    // Replacing the trail byte would turn 83 5C into 83 2F and break the character.
    QTest::newRow("no match on a trail byte")
        << B(sj("ソ")) << QByteArray("\\") << QByteArray("/") << B(sj("ソ"));
}

void TstTextRoutines::replaceAll() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, repl);
    QFETCH(QByteArray, result);
    std::string t = text.toStdString();
    ReplaceAll(t, search.toStdString(), repl.toStdString());
    QCOMPARE(B(t), result);
}

void TstTextRoutines::parseInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    // Leading zeros do not mean octal: 0012 is 12, not 10.
    QTest::newRow("plain") << QByteArray("0012") << true << 12;
    QTest::newRow("plus") << QByteArray("+5") << true << 5;
    QTest::newRow("minus") << QByteArray("-5") << true << -5;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("word") << QByteArray("SYS") << false << 0;
    // Too large for 32 bits, whose signed maximum is 2147483647: refused, not clamped to the
    // limit.
    QTest::newRow("overflow") << QByteArray("99999999999") << false << 0;
    QTest::newRow("trailing blank") << QByteArray("12 ") << false << 0;
}

void TstTextRoutines::parseInt() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    long v = 0;
    QCOMPARE(ParseInt(text.toStdString(), v), ok);
    // The value is compared only on success; the 0 in the failing rows is a filler and promises
    // nothing about v after a failure.
    if (ok) QCOMPARE(int(v), value);
}

void TstTextRoutines::formatCount_data() {
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("count of none") << B(sj("%d 件")) << 0 << B(sj("0 件"));
    QTest::newRow("the largest row count") << B(sj("%d 件")) << 32767 << B(sj("32767 件"));
    QTest::newRow("after a double-byte text")
        << B(sj("読込完了 :%d 件")) << 12 << B(sj("読込完了 :12 件"));
    QTest::newRow("no %d: the pattern as it is") << B(sj("削除失敗")) << 3 << B(sj("削除失敗"));
    // The second %d comes out as plain text, so a pattern with too many of them does not ask for a
    // number that was never passed.
    QTest::newRow("two %d: only the first is filled")
        << QByteArray("%d of %d") << 4 << QByteArray("4 of %d");
}

void TstTextRoutines::formatCount() {
    QFETCH(QByteArray, pattern);
    QFETCH(int, n);
    QFETCH(QByteArray, expected);
    QCOMPARE(B(FormatCount(pattern.toStdString(), n)), expected);
}

// The APPLESS main creates no application object, so a test added here cannot rely on an event
// loop or widgets.
QTEST_APPLESS_MAIN(TstTextRoutines)
#include "tst_text_routines.moc"
