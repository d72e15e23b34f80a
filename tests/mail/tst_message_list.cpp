/*
 * Checks what the message list shows for records in a store that is built anew in a temporary
 * folder before each test. Two kinds of row number meet here: a record's row in the store, and its
 * place in the list, which setRecordRows() maps to record rows. Cells are read from the store once
 * and then kept until the rows are set again, so a changed record does not alter a row already
 * shown. A search narrows the shown rows but leaves the full list as it was.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "core/Record.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "store/MasterStore.h"
#include "support/Bytes.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

// Texts are stored as given, so a caller passes Japanese already in CP932. The folder's number
// becomes the last digit of the seconds, which fits only numbers below 10.
TArMastData Record(const std::string& fromName, const std::string& honbun, FolderId folder) {
    TArMastData r;
    r.set(slot::RecNo, "0001");
    r.set(slot::FromName, fromName);
    r.set(slot::Title, "title-" + fromName);
    r.set(slot::Honbun, honbun);
    r.set(slot::FromDate, "2024/01/01 00:00:0" + std::to_string(folder));
    r.set(slot::Kakuninbi, texts().midoku);
    r.set(slot::ToName, "to");
    r.set(slot::Kankei, "k");
    r.set(slot::Shubetsu, "s");
    r.set(slot::Folder, texts().folderNames[folder]);
    return r;
}

}  // namespace

class TstMessageList : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cellsComeFromTheRecord_data();
    void cellsComeFromTheRecord();
    void shownCellsStayUntilRedrawn();
    void removingARowKeepsTheOthers();
    void searchShowsTheRowsHoldingTheWord_data();
    void searchShowsTheRowsHoldingTheWord();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MasterStore> store_;
};

// Qt runs this before every test function and every data row, so changes to the store do not carry
// over. The tests count on this order: alice is record 0, bob 1 and carol 2. Both longer bodies
// have 13 characters, enough to be cut to ten.
void TstMessageList::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    store_ = std::make_unique<MasterStore>(dir_->path().toStdString());
    QVERIFY(store_->AddMaster(Record("alice", "short", kInbox)));
    QVERIFY(store_->AddMaster(Record("bob", sj("あいうえおかきくけこさしす"), kRead)));
    QVERIFY(store_->AddMaster(Record("carol", "0123456789abc", kSent)));
}

void TstMessageList::cellsComeFromTheRecord_data() {
    QTest::addColumn<int>("listRow");
    QTest::addColumn<ListColumn>("column");
    QTest::addColumn<QByteArray>("cell");
    // The list shows records 2 and 1, in that order.
    QTest::newRow("送信者") << 0 << kColFrom << QByteArray("carol");
    // List row 1 holds record 1, bob; list row 0 holds record 2, carol.
    QTest::newRow("表題") << 1 << kColTitle << QByteArray("title-bob");
    QTest::newRow("本文: ten characters") << 0 << kColBody << QByteArray("0123456789");
    // Ten characters are 20 bytes here; a cut after ten bytes would show only five of them.
    QTest::newRow("本文: a double-byte character counts once")
        << 1 << kColBody << B(sj("あいうえおかきくけこ"));
    // The cell gives the row in the store, so carol shows 2 although she stands at the top of the
    // list.
    QTest::newRow("Index: the record's row") << 0 << kColIndex << QByteArray("2");
    QTest::newRow("Folder") << 1 << kColFolder << B(texts().folderNames[kRead]);
}

void TstMessageList::cellsComeFromTheRecord() {
    QFETCH(int, listRow);
    QFETCH(ListColumn, column);
    QFETCH(QByteArray, cell);
    MessageListModel model(*store_);
    model.setRecordRows({2, 1});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 10);
    QCOMPARE(B(model.cell(listRow, column)), cell);
    // cell() gives CP932 bytes and data() the same text as Unicode for the view.
    QCOMPARE(model.data(model.index(listRow, column), Qt::DisplayRole).toString(),
             QString::fromStdString(Cp932ToUtf8(cell.toStdString())));
}

void TstMessageList::shownCellsStayUntilRedrawn() {
    MessageListModel model(*store_);
    model.setRecordRows({0});
    // This first read is what makes the cell a shown one; without it the next read would find the
    // new folder.
    QCOMPARE(B(model.cell(0, kColFolder)), B(texts().folderNames[kInbox]));
    // The record moves on; the shown row keeps what it showed.
    store_->setSlot(0, slot::Folder, texts().folderNames[kRead]);
    QCOMPARE(B(model.cell(0, kColFolder)), B(texts().folderNames[kInbox]));
    // Setting the same rows again is enough to drop the kept cells and read the record afresh.
    model.setRecordRows({0});
    QCOMPARE(B(model.cell(0, kColFolder)), B(texts().folderNames[kRead]));
}

void TstMessageList::removingARowKeepsTheOthers() {
    MessageListModel model(*store_);
    model.setRecordRows({0, 1, 2});
    // Reads each sender once so that its cell is kept before the record changes below.
    for (int row = 0; row < 3; ++row) model.cell(row, kColFrom);
    QCOMPARE(B(model.cell(2, kColFrom)), QByteArray("carol"));
    // Shown cells stay with their row as the rows after a removed one move up.
    store_->setSlot(2, slot::FromName, "dave");
    model.removeListRow(1);
    model.removeListRow(7);  // no such row: nothing happens
    QCOMPARE(model.rowCount(), 2);
    // carol, not dave, shows that the kept cell moved up with its row; bob here would mean it had
    // stayed behind.
    QCOMPARE(B(model.cell(1, kColFrom)), QByteArray("carol"));
    // Only the list lost a row: the record keeps its row 2 in the store.
    QCOMPARE(model.recordRow(1), 2);
}

void TstMessageList::searchShowsTheRowsHoldingTheWord_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("holdable");
    QTest::addColumn<bool>("searchFirst");  // set before the rows, or over them
    QTest::addColumn<std::vector<int>>("shown");
    // Records 3..42 of the table (see the test) listed last to first.
    std::vector<int> all(43);
    for (int i = 0; i < 43; ++i) all[i] = 42 - i;
    // Record k + 3 has the sender user k, so user3 is row 6 and user30 to user39 are rows 33 to
    // 42.
    const std::vector<int> user3 = {42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 6};
    for (bool first : {false, true}) {
        // Every case runs in both orders; the suffix keeps the row names apart.
        const QByteArray when = first ? " (search set first)" : "";
        auto row = [&](const char* name, const std::string& word, bool holdable,
                       std::vector<int> shown) {
            QTest::newRow(QByteArray(name).append(when).constData())
                << B(word) << holdable << first << shown;
        };
        // The senders are stored in small letters, so this also shows that case does not count.
        row("senders, in list order", "USER3", true, user3);
        // The word stands in the bodies of k = 7, 17, 27 and 37, which are rows 10, 20, 30 and 40.
        row("bodies", "meeting", true, {40, 30, 20, 10});
        // Only k = 25 has this title, which is row 28.
        row("a title", sj("会議"), true, {28});
        row("no record", sj("ｶﾞｲﾄﾞ"), true, {});
        row("empty text shows every row", "", true, all);
        // As a word it would match forty senders; holdable being false overrules that and empties
        // the list.
        row("a text no record can hold shows none", "user", false, {});
    }
}

void TstMessageList::searchShowsTheRowsHoldingTheWord() {
    QFETCH(QByteArray, word);
    QFETCH(bool, holdable);
    QFETCH(bool, searchFirst);
    QFETCH(std::vector<int>, shown);
    // Forty more records, listed last to first: the shown rows keep the
    // list's order, not the table's.
    for (int k = 0; k < 40; ++k) {
        // The three records from init() come first in the store, so this one lands in row k + 3.
        TArMastData r =
            Record("user" + std::to_string(k),
                   k % 10 == 7 ? sj("来週の") + " Zoom MEETING" : sj("お世話に"), kInbox);
        r.set(slot::Title, k == 25 ? sj("会議の件") : sj("打ち合わせ"));
        QVERIFY(store_->AddMaster(r));
    }
    std::vector<int> rows(43);
    for (int i = 0; i < 43; ++i) rows[i] = 42 - i;
    MessageListModel model(*store_);
    // A search set first must be applied when the rows arrive, and one set later must filter the
    // rows already there; both have to end in the same list.
    if (searchFirst) {
        model.setSearchText(word.toStdString(), holdable);
        model.setRecordRows(rows);
    } else {
        model.setRecordRows(rows);
        model.setSearchText(word.toStdString(), holdable);
    }
    QCOMPARE(model.recordRows(), shown);
    // The unfiltered list stays whole, even when the search shows nothing.
    QCOMPARE(model.allRecordRows(), rows);
}

QTEST_MAIN(TstMessageList)
#include "tst_message_list.moc"
