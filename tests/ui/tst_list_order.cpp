// Sorting the message list by a column header, and merging address lists.
#include <QLocale>
#include <QtTest>
#include <algorithm>
#include <clocale>
#include <numeric>

#include "ReadingFixture.h"
#include "mail/ListOrder.h"
#include "mail/SetToName.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"

using namespace vm;
using vmtest::B;
using vmtest::ReadingWindow;
using vmtest::Rec;
using vmtest::sj;

// The clicks column of sorting_data() holds QList<int>, and QtTest passes column values by their
// meta type.
Q_DECLARE_METATYPE(QList<int>)

class TstListOrder : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void initTestCase();
    void listSortsBefore_data();
    void listSortsBefore();
    void sorting_data();
    void sorting();
    void sortKeepsTheSelectionAndARedrawDoesNotSort();
    void deleteAfterASortTakesTheSelectedRecords();
    void mixedColumnKeepsEveryRow();
    void setToName_data();
    void setToName();
};

// Sets Qt's default locale for the whole run. setToName() changes it and has to put this same one
// back for whatever runs after it.
void TstListOrder::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
}

// The flag does not mean the same everywhere: with it false, column 0 and numbers ascend while
// text in other columns descends; true turns each of these round.
void TstListOrder::listSortsBefore_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<ListColumn>("column");
    QTest::addColumn<bool>("sortFlag");
    QTest::addColumn<bool>("before");
    const QByteArray longA = "2024/03/15 14:30:05 aaaa";
    const QByteArray longB = "2024/03/15 14:30:05 aaab";
    // Z is 0x5A and a is 0x61, so Z comes first: no case folding and no locale order.
    QTest::newRow("column 0: bytes ascending")
        << QByteArray("Z") << QByteArray("a") << kColFrom << false << true;
    QTest::newRow("column 0: flag set, descending")
        << QByteArray("Z") << QByteArray("a") << kColFrom << true << false;
    QTest::newRow("column 0: numbers are text")
        << QByteArray("10") << QByteArray("9") << kColFrom << false << true;
    // あ starts with 0x82 in CP932. Compared as signed char that byte would be negative and sort
    // before a (0x61).
    QTest::newRow("bytes are unsigned")
        << QByteArray("a") << B(sj("あ")) << kColFrom << false << true;
    QTest::newRow("a prefix comes first")
        << QByteArray("abc") << QByteArray("abcd") << kColFrom << false << true;
    // The two texts agree in their first 23 bytes and differ in the last, so a key that held only
    // a 16-byte prefix would call them equal. The comparison has to go on to the rest of the text.
    QTest::newRow("equal in the first 16 bytes") << longA << longB << kColFrom << false << true;
    QTest::newRow("equal in the first 16 bytes, other way")
        << longB << longA << kColFrom << false << false;
    // Equal texts must give false, as a sort requires that nothing comes before itself.
    QTest::newRow("equal texts") << longA << longA << kColFrom << false << false;
    QTest::newRow("text column: reversed") << longA << longB << kColSent << false << false;
    QTest::newRow("text column, flag set: ascending") << longA << longB << kColSent << true << true;
    QTest::newRow("numbers: ascending")
        << QByteArray("9") << QByteArray("10") << kColTitle << false << true;
    // As reversed bytes 3 (0x33) would come before the minus sign (0x2D); only a comparison as
    // numbers puts -5 first.
    QTest::newRow("negative numbers")
        << QByteArray("-5") << QByteArray("3") << kColTitle << false << true;
    // 10a is no number, so both are compared as bytes, in reverse: 9 (0x39) is above 1 (0x31) and
    // comes first.
    QTest::newRow("a number and a text: reversed bytes")
        << QByteArray("9") << QByteArray("10a") << kColTitle << false << true;
}

// The strings are locals, so they outlive the keys made from them.
void TstListOrder::listSortsBefore() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(ListColumn, column);
    QFETCH(bool, sortFlag);
    QFETCH(bool, before);
    const std::string sa = a.toStdString(), sb = b.toStdString();
    QCOMPARE(
        ListSortsBefore(MakeListSortKey(sa, column), MakeListSortKey(sb, column), column, sortFlag),
        before);
}

// The expected flags fit one rule: a click on the column already sorted by flips the flag, another
// column leaves it, and a new window starts at 送信者 with false. That is why the first click on 送信者
// already gives true.
void TstListOrder::sorting_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("senders");
    QTest::addColumn<bool>("sortFlag");
    // bob: title 10, 2024/01; alice: 9, 2024/03; Carol: 100, 2023/12.
    QTest::newRow("送信者 first click: descending")
        << QList<int>{kColFrom} << QStringList{"bob", "alice", "Carol"} << true;
    QTest::newRow("送信者 second click: ascending by bytes")
        << QList<int>{kColFrom, kColFrom} << QStringList{"Carol", "alice", "bob"} << false;
    QTest::newRow("送信日 first click: newest first")
        << QList<int>{kColSent} << QStringList{"alice", "bob", "Carol"} << false;
    QTest::newRow("送信日 second click: oldest first")
        << QList<int>{kColSent, kColSent} << QStringList{"Carol", "bob", "alice"} << true;
    // Compared as text in reverse the order would be 9, 100, 10, that is alice, Carol, bob; 9, 10,
    // 100 shows that the titles are taken as numbers.
    QTest::newRow("表題 of numbers: ascending as numbers")
        << QList<int>{kColTitle} << QStringList{"alice", "bob", "Carol"} << false;
    QTest::newRow("表題 of numbers, second click: descending")
        << QList<int>{kColTitle, kColTitle} << QStringList{"Carol", "bob", "alice"} << true;
    // The 送信者 click sets the flag to true and 送信日 keeps it, so the dates run oldest first, where a
    // first click on 送信日 alone gives newest first.
    QTest::newRow("another column keeps the flag")
        << QList<int>{kColFrom, kColSent} << QStringList{"Carol", "bob", "alice"} << true;
    QTest::newRow("Index: the record rows as numbers")
        << QList<int>{kColIndex} << QStringList{"bob", "alice", "Carol"} << false;
}

// Each data row gets a new window, so no column or flag is carried over from the row before.
void TstListOrder::sorting() {
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, senders);
    QFETCH(bool, sortFlag);
    ReadingWindow r;
    TArMastData bob = Rec("bob", kSent, "2024/01/02 09:00:00");
    bob.set(slot::Title, "10");
    TArMastData alice = Rec("alice", kSent, "2024/03/01 08:00:00");
    alice.set(slot::Title, "9");
    TArMastData carol = Rec("Carol", kSent, "2023/12/31 23:59:59");
    carol.set(slot::Title, "100");
    QVERIFY(r.add(bob));
    QVERIFY(r.add(alice));
    QVERIFY(r.add(carol));
    r.node(kSent);
    for (int c : clicks) r.w.LViewDataColumnClick(c);
    QCOMPARE(r.senders(), senders);
    QCOMPARE(r.w.SortFlag(), sortFlag);
    QCOMPARE(r.w.SortColumn(), clicks.last());
}

void TstListOrder::sortKeepsTheSelectionAndARedrawDoesNotSort() {
    ReadingWindow r;
    for (const char* n : {"b", "c", "a"}) QVERIFY(r.add(Rec(n, kSent, std::string("d-") + n)));
    r.node(kSent);
    r.select({2});                        // a
    r.w.LViewDataColumnClick(kColTitle);  // 表題 descending: c b a
    QCOMPARE(r.senders(), (QStringList{"c", "b", "a"}));
    const auto selected = r.list()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(QString::fromStdString(r.model().cell(selected.first().row(), kColFrom)),
             QStringLiteral("a"));
    // A redraw goes back to table order, the order in which the records were added, and does not
    // apply the last sort again.
    r.w.TreeVClick();
    QCOMPARE(r.senders(), (QStringList{"b", "c", "a"}));
}

// 削除 hands the store the records of the rows selected now, wherever the
// sort put them: not the records that held those list rows before, nor the
// rows at those positions in table order.
void TstListOrder::deleteAfterASortTakesTheSelectedRecords() {
    ReadingWindow r;
    for (const char* n : {"b", "c", "a", "d"})
        QVERIFY(r.add(Rec(n, kDraft, std::string("d-") + n)));
    r.node(kDraft);
    r.select({0, 2});                    // b, a
    // The selected b and a, list rows 0 and 2 before the sort, now stand at rows 2 and 3. Going by
    // the old list rows would delete d and b; going by table positions 2 and 3, a and d.
    r.w.LViewDataColumnClick(kColFrom);  // 送信者 descending: d c b a
    QCOMPARE(r.senders(), (QStringList{"d", "c", "b", "a"}));
    r.w.BtSakujoClick();
    QCOMPARE(r.w.statusText(), QStringLiteral("削除完了 :2 件"));
    // What remains stays in sorted order; table order would be c, d.
    QCOMPARE(r.senders(), (QStringList{"d", "c"}));
    // 削除 changes the folder and leaves the record in the table, so the record numbers from the
    // adding order (b 0, c 1, a 2, d 3) still hold.
    for (int record : {0, 2})
        QCOMPARE(B(r.record(record)[slot::Folder]), B(texts().folderNames[kDeleted]));
    for (int record : {1, 3})
        QCOMPARE(B(r.record(record)[slot::Folder]), B(texts().folderNames[kDraft]));
}

void TstListOrder::mixedColumnKeepsEveryRow() {
    // Numbers and texts together have no consistent order; the sort must
    // still keep every row exactly once.
    ReadingWindow r;
    // These titles make a cycle: 2 comes before 9 as numbers, 9 before 2x as reversed bytes, and
    // 2x before 2 likewise. Handing such an order straight to std::sort is undefined behaviour, so
    // the list's sort must not rely on a consistent comparison.
    const char* titles[] = {"2", "3", "2x", "10", "abc", "9", "", "-1"};
    for (int i = 0; i < 600; ++i) {
        TArMastData rec = Rec("s" + std::to_string(i), kSent, "d" + std::to_string(i));
        // 7 and 8 have no common factor, so the index runs through all eight titles (0, 7, 6, 5
        // and so on) and each is used 75 times in the 600 records.
        rec.set(slot::Title, titles[(i * 7) % 8]);
        QVERIFY(r.add(rec));
    }
    r.node(kSent);
    // The second click flips the flag, so both directions are tried.
    for (int click = 0; click < 2; ++click) {
        r.w.LViewDataColumnClick(kColTitle);
        std::vector<int> rows = r.model().recordRows();
        std::sort(rows.begin(), rows.end());
        // Once sorted, the shown record rows must be exactly 0 to 599; a lost or doubled row would
        // break the equality.
        std::vector<int> all(600);
        std::iota(all.begin(), all.end(), 0);
        QVERIFY(rows == all);
    }
}

// The merged lists come out in CP932 byte order: hiragana た (lead byte 0x82) before katakana タ
// (0x83), and that before half-width ﾀ (0xC0).
void TstListOrder::setToName_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("merged");
    // Only case may make two addresses one: kana and width tell people apart.
    QTest::newRow("hiragana and katakana are two addresses")
        << B(sj("たろう%demo")) << B(sj("タロウ%demo")) << B(sj("たろう%demo,タロウ%demo"));
    QTest::newRow("full and half width katakana are two addresses")
        << B(sj("ﾀﾛｳ%demo")) << B(sj("タロウ%demo")) << B(sj("タロウ%demo,ﾀﾛｳ%demo"));
    QTest::newRow("full and half width letters are two addresses")
        << B(sj("ＴＡＲＯ%demo")) << QByteArray("TARO%demo") << B(sj("TARO%demo,ＴＡＲＯ%demo"));
    QTest::newRow("case alone makes one address")
        << QByteArray("TARO%DEMO") << QByteArray("taro%demo") << QByteArray("TARO%DEMO");
    // a from the first list is met before A from the second, so a stays and A is dropped.
    QTest::newRow("sorted; equal but for case once, the first kept")
        << QByteArray("b,a") << QByteArray("A,c") << QByteArray("a,b,c");
    QTest::newRow("the form found first is kept")
        << QByteArray("Taro%s") << QByteArray("taro%s") << QByteArray("Taro%s");
    QTest::newRow("empty second list") << QByteArray("b,a") << QByteArray() << QByteArray("a,b");
    QTest::newRow("both empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("empty entries give nothing")
        << QByteArray(",b,,a,") << QByteArray(",") << QByteArray("a,b");
    // Full-width ％ and 、 become % and a comma before the split, so this one text holds two
    // addresses.
    QTest::newRow("％ and 、 converted")
        << B(sj("x％s、b%s")) << QByteArray() << QByteArray("b%s,x%s");
    QTest::newRow("spaces are kept") << QByteArray("a") << QByteArray(" a") << QByteArray(" a,a");
    // The two forms differ only in the percent sign, so they are one address only if the
    // conversion comes before the comparison.
    QTest::newRow("a Japanese address in both lists once")
        << B(sj("山田%s")) << B(sj("山田％s")) << B(sj("山田%s"));
}

// Runs each merge under two locales with the same expected bytes, since neither the case rule nor
// the order may depend on the user's locale.
void TstListOrder::setToName() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, merged);
    // Copied into a string, because a later setlocale call may overwrite the buffer it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"C", "ja_JP.UTF-8"}) {
        QVERIFY2(std::setlocale(LC_ALL, name), name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // The old content must be replaced, not appended to; with both lists empty the result has
        // to be empty.
        std::string out = "stale";
        SetToName(first.toStdString(), second.toStdString(), out);
        QVERIFY2(B(out) == merged, qPrintable(QStringLiteral("%1 gave %2")
                                                  .arg(QString::fromLatin1(name),
                                                       QString::fromLatin1(B(out).toHex()))));
    }
    std::setlocale(LC_ALL, before.c_str());
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
}

QTEST_MAIN(TstListOrder)
#include "store/MasterTable.h"
#include "tst_list_order.moc"
