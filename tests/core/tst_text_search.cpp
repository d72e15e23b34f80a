// Finding a word in CP932 text as the user reads it: the folded form, and
// where a word is found and where not.
#include <QtTest>
#include <random>

#include "core/Dbcs.h"
#include "core/TextSearch.h"
#include "support/Bytes.h"
#include "support/FoldedFind.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

class TstTextSearch : public QObject {
    Q_OBJECT
  private slots:
    void fold_data();
    void fold();
    void found_data();
    void found();
    void foundAsFoldedTextsShow_data();
    void foundAsFoldedTextsShow();
};

void TstTextSearch::fold_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("folded");
    QTest::newRow("ascii letters to lower case") << QByteArray("AbZ@[") << QByteArray("abz@[");
    QTest::newRow("full-width letters and digits")
        << QByteArray("\x82\x60\x82\x9A\x82\x4F\x82\x58") << QByteArray("az09");
    QTest::newRow("full-width symbols and space")
        << QByteArray("\x81\x49\x81\x93\x81\x40\x81\x5F\x81\x60") << QByteArray("!% \\~");
    QTest::newRow("both codes of the full-width quote marks")
        << QByteArray("\xEE\xFC\xFA\x57\xEE\xFB\xFA\x56") << QByteArray("\"\"''");
    QTest::newRow("half-width katakana") << QByteArray("\xB6\xC0\xB6\xC5")  // ｶﾀｶﾅ
                                         << QByteArray("\x83\x4A\x83\x5E\x83\x4A\x83\x69");
    QTest::newRow("half-width dakuten joins its kana")  // ｶﾞ ﾄﾞ
        << QByteArray("\xB6\xDE\xC4\xDE") << QByteArray("\x83\x4B\x83\x68");
    QTest::newRow("half-width handakuten joins ha to ho")  // ﾊﾟ ﾎﾟ
        << QByteArray("\xCA\xDF\xCE\xDF") << QByteArray("\x83\x70\x83\x7C");
    QTest::newRow("u with dakuten is vu") << QByteArray("\xB3\xDE") << QByteArray("\x83\x94");
    QTest::newRow("dakuten after a kana that takes none stays a mark")  // ｱﾞ, ｶﾟ
        << QByteArray("\xB1\xDE\xB6\xDF") << QByteArray("\x83\x41\x81\x4A\x83\x4A\x81\x4B");
    QTest::newRow("half-width punctuation and long vowel")  // ｢ｰ｣｡
        << QByteArray("\xA2\xB0\xA3\xA1") << QByteArray("\x81\x75\x81\x5B\x81\x76\x81\x42");
    QTest::newRow("hiragana and katakana stay apart")  // か カ
        << QByteArray("\x82\xA9\x83\x4A") << QByteArray("\x82\xA9\x83\x4A");
    QTest::newRow("trail byte like A or backslash stays with its lead")  // ア 予
        << QByteArray("\x83\x41\x97\x5C") << QByteArray("\x83\x41\x97\x5C");
    QTest::newRow("trail byte like a half-width kana or mark stays")  // 宛 萎
        << QByteArray("\x88\xB6\x88\xDE") << QByteArray("\x88\xB6\x88\xDE");
    QTest::newRow("lone lead byte at the end stays") << QByteArray("A\x82") << QByteArray("a\x82");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstTextSearch::fold() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, folded);
    QCOMPARE(B(FoldForSearch(text.toStdString())), folded);
}

void TstTextSearch::found_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    auto row = [](const char* name, const std::string& word, const std::string& text, bool found) {
        QTest::newRow(name) << B(word) << B(text) << found;
    };
    row("kanji word in a body", sj("予定"), sj("来週の予定をお知らせします"), true);
    row("kanji word absent", sj("会議"), sj("来週の予定をお知らせします"), false);
    row("latin case ignored", "Tanaka", "from TANAKA%site", true);
    row("full-width text, half-width word", "tanaka", sj("ＴＡＮＡＫＡ様"), true);
    row("half-width word, full-width digits", sj("会議3"), sj("会議３回目"), true);
    row("half-width kana text, full-width word", sj("カタログ"), sj("新ｶﾀﾛｸﾞです"), true);
    row("full-width text, half-width kana word", sj("ｶﾀﾛｸﾞ"), sj("新カタログです"), true);
    row("voiced word does not find the plain kana", sj("ガ"), sj("ｶ"), false);
    row("plain word does not find a voiced half-width kana", sj("カ"), sj("ｶﾞｲﾄﾞ"), false);
    row("a mark that joined its kana is no character of its own", sj("゛"), sj("ｶﾞ"), false);
    row("hiragana word does not find katakana", sj("か"), sj("カ"), false);
    row("katakana word does not find hiragana", sj("カ"), sj("か"), false);
    // 97 5C is 予: its trail byte is a backslash, 83 41 is ア with an "A".
    row("ascii word never matches a trail byte", "\\", sj("予定"), false);
    row("ascii letter never matches a trail byte", "a", sj("ア"), false);
    row("backslash found next to the kanji", "\\", sj("予\\"), true);
    // 覧 is 97 97: 覧\ holds the bytes of 予 (97 5C) one byte in, on no character.
    row("kanji bytes straddling two characters", sj("予"), sj("覧\\"), false);
    row("kanji after characters whose bytes all look like lead bytes", sj("予"), sj("覧覧予"),
        true);
    row("second find counts when the first straddles", sj("予"), sj("覧\\予"), true);
    row("kanji then half-width kana", sj("予ｶﾞ"), sj("予ガ"), true);
    row("kanji then kana needing its mark", sj("予カ"), sj("予ｶﾞ"), false);
    row("word starting in kana, kanji later", sj("ｶﾞ予"), sj("あガ予定"), true);
    // 97 82 81 40 is 覧 and the full-width space: the bytes of ａ (82 81) one byte in.
    row("full-width letter's bytes straddling two characters", "a", "\x97\x82\x81\x40", false);
    row("full-width letter after characters that look like lead bytes", "a", sj("覧覧ａ"), true);
    // 88 B6 is a kanji whose trail byte is ｶ.
    row("half-width kana never matches a trail byte", sj("カ"), "\x88\xB6", false);
    row("half-width kana word after a kanji", sj("カタ"), sj("覧ｶﾀ"), true);
    row("a mark after a joined mark is a character", sj("゛"), sj("ｶﾞﾞ"), true);
    row("capital letter after a trail byte that is the letter", "a", sj("アA"), true);
    row("ascii word in a sender", "USER12", "user12%site3", true);
    row("ascii word longer than eight letters", "meeting room", " Zoom MEETING ROOM B", true);
    row("ascii word differing past its eighth letter", "meeting rooms", " Zoom MEETING ROOM B",
        false);
    row("ascii word differing in its first letters", "meeting", " Zoom MEETINF ROOM", false);
    row("ascii word in full-width and half-width letters", "meeting", sj("ＭＥＥtｉng"), true);
    row("word longer than the text", sj("予定表"), sj("予定"), false);
    row("empty word finds everything", "", "abc", true);
    row("empty text", "a", "", false);
    // Each kind of first character, found in its other forms.
    row("digit word, full-width digit text", "3", sj("第３回"), true);
    row("full-width capital word, small letter text", sj("Ｍ"), "team", true);
    row("half-width kana word without a mark", sj("ｼ"), sj("シール"), true);
    row("vu found as u with dakuten", sj("ヴァ"), sj("ｳﾞｧ"), true);
    row("u with dakuten found as vu", sj("ｳﾞ"), sj("ヴ"), true);
    row("u does not find u with dakuten", sj("ウ"), sj("ｳﾞ"), false);
    // 95 40 is a kanji whose lead byte is the trail byte of ｕ (82 95).
    row("full-width letter's trail byte first in the text", "u", "\x95\x40", false);
    row("full-width letter's lead byte last in the text", "u", "abc\x82", false);
    row("full-width letter last in the text", "u", "abc" + sj("ｕ"), true);
    row("two finds on adjacent bytes, the second is the word", "ux", "Uux", true);
    row("a letter's full-width form and a capital on adjacent characters", "ux", sj("ｕ") + "Ux",
        true);
    // ﾅ (C5) and ﾞ (DE) are also trail bytes: 88 C5 is a kanji.
    row("half-width kana's bytes as a trail byte and a mark", sj("ﾅﾞ"), "\x88\xC5\xDE", false);
    const std::string nul(1, '\0');
    row("NUL word, no NUL in the text", nul, "abc", false);
    row("NUL word, a NUL in the text", nul, "a" + nul + "b", true);
    // Texts of 15 to 33 bytes, a find last in them: on a 16-byte block's
    // last byte, the first of the next, or a two-byte form across the two.
    for (size_t size : {15, 16, 17, 31, 33}) {
        const std::string before1(size - 1, '-'), before2(size - 2, '-');
        const QByteArray n = QByteArray::number(qulonglong(size));
        auto sized = [&](const char* what, const std::string& word, const std::string& text,
                         bool found) {
            QTest::newRow((what + (" in " + n + " bytes")).constData())
                << B(word) << B(text) << found;
        };
        sized("letter last", "u", before1 + "U", true);
        sized("full-width letter last", "u", before2 + sj("Ｕ"), true);
        sized("full-width letter's lead byte last", "u", before1 + "\x82", false);
        sized("voiced half-width kana last", sj("ガ"), before2 + sj("ｶﾞ"), true);
        sized("half-width kana last, its mark missing", sj("ガ"), before1 + sj("ｶ"), false);
        sized("letter as a trail byte last", "t", before2 + sj("Ｕ"), false);
    }
}

void TstTextSearch::found() {
    QFETCH(QByteArray, word);
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    QCOMPARE(TextSearch(word.toStdString()).FoundIn(text.toStdString()), found);
    // The table's search of many rows at once gives the same answer, the
    // text in a row's body or its sender.
    QCOMPARE(vmtest::FoundInTableRow(word.toStdString(), text.toStdString(), slot::Honbun), found);
    QCOMPARE(vmtest::FoundInTableRow(word.toStdString(), text.toStdString(), slot::FromName),
             found);
}

// Many words against many texts made of awkward pieces (trail bytes that are
// letters or lead bytes, marks, every width and case), against the plain
// rule: the folded word at a character start of the folded text. Long texts
// put finds far from a text's start, where the lead bytes before a find must
// be counted back to it, and the table's search lays other rows' texts on
// either side (FoundInTableRow).
void TstTextSearch::foundAsFoldedTextsShow_data() {
    QTest::addColumn<int>("mostPieces");
    QTest::addColumn<int>("rounds");
    QTest::newRow("short texts") << 8 << 20000;
    QTest::newRow("texts over several 16-byte blocks") << 40 << 5000;
}

void TstTextSearch::foundAsFoldedTextsShow() {
    QFETCH(int, mostPieces);
    QFETCH(int, rounds);
    // 't' and 0x95 are the trail bytes of Ｕ and ｕ, 0x82 their lead.
    const std::vector<std::string> pieces = {
        "a",      "A",      sj("ａ"), sj("Ａ"), "u",      "U",      sj("ｕ"), sj("Ｕ"),
        "t",      "1",      sj("１"), " ",      sj("　"), "\\",     sj("ｶ"),  sj("ﾞ"),
        sj("ﾟ"),  sj("ﾊ"),  sj("ｳ"),  sj("カ"), sj("ガ"), sj("パ"), sj("ヴ"), sj("゛"),
        sj("予"), sj("覧"), sj("ア"), "\x82",   "\x88",   "\x95"};
    std::mt19937 rng(7);
    auto some = [&](size_t most) {
        std::string s;
        for (size_t n = rng() % (most + 1); n > 0; --n) s += pieces[rng() % pieces.size()];
        return s;
    };
    for (int i = 0; i < rounds; ++i) {
        const std::string word = some(3), text = some(size_t(mostPieces));
        const bool folded = vmtest::FoundInFolded(word, text);
        if (TextSearch(word).FoundIn(text) != folded ||
            vmtest::FoundInTableRow(word, text, i % 2 ? slot::Title : slot::Honbun) != folded)
            QFAIL(qPrintable(QStringLiteral("word %1 text %2")
                                 .arg(QString::fromLatin1(B(word).toHex()),
                                      QString::fromLatin1(B(text).toHex()))));
    }
}

QTEST_APPLESS_MAIN(TstTextSearch)
#include "tst_text_search.moc"
