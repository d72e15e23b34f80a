// Reading from the main window: the first-display stamp, deleting and moving
// list rows, the list keys, the viewer's body and the pending body edit.
#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <algorithm>

#include "ReadingFixture.h"
#include "attach/TFormTenpu.h"
#include "core/JString.h"
#include "core/TextRoutines.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/ModalSteps.h"

using namespace vm;
using vmtest::B;
using vmtest::ReadingWindow;
using vmtest::Rec;
using vmtest::sj;

namespace {

// The text FixedClock(2024, 3, 15, 14, 30, 5) in firstDisplay() has to produce as a stamp; the two
// values must be changed together.
const char* kStamp = "2024/03/15 14:30:05";

}  // namespace

namespace {

// The attachment window linked to the main window, and ATTACH/a.txt; false
// when the file cannot be made.
[[nodiscard]] bool WithAttachmentWindow(ReadingWindow& r, TFormTenpu& tenpu) {
    // The attachment window gets the store, the list and the start folder before the main window
    // is given a pointer to it.
    tenpu.link(r.w.store(), r.w.TenpuList(), r.w.StartDir());
    r.w.setWindows(nullptr, nullptr, nullptr, nullptr, &tenpu, nullptr);
    QFile file(r.f.path("ATTACH/a.txt"));
    // The order matters: opening for writing creates the file but not its folder, so mkpath() runs
    // first, and && skips the open when that fails. The file stays empty and is closed when the
    // function returns.
    return QDir(r.f.path(".")).mkpath("ATTACH") && file.open(QIODevice::WriteOnly);
}

}  // namespace

// Each test builds its own ReadingWindow, adds records with Rec(name, folder, date, confirmation),
// usually opens a folder with node() and displays a row with show(), then compares the stored
// record, the list and the viewer. Two numberings are in play: record(i) counts in the order of
// adding, while show(), select() and CurrentRow() take list rows, which change with folder,
// sorting and deletion. Many tests use kSent, kDraft or already confirmed records so that showing
// a message does not stamp and move it as a side effect.
class TstReading : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this after each test function and each data row, when the test's local window
    // is already destroyed.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void firstDisplay_data();
    void firstDisplay();
    void showsTheFirstSelectedRow();
    void selectedIndexFollowsTheShownRow();
    void deleteTwiceErasesAfterConfirming();
    void deleteRemovesEverySelectedRow();
    void listKeys();
    void folderChange_data();
    void folderChange();
    void commandsActOnTheShownMessage();
    void viewerShowsTheCurrentRowOrNothing_data();
    void viewerShowsTheCurrentRowOrNothing();
    void deleteDoesNotReadTheNextMessage();
    void statusSummaryFollowsTheCounts_data();
    void statusSummaryFollowsTheCounts();
    void countsListPicksAFolder();
    void bodyLines_data();
    void bodyLines();
    void viewerHeader();
    void pendingEdit_data();
    void pendingEdit();
    void editStoresCrLf();
    void clearThenChangeKeepsTheRecord();
    void attachmentButton();
};

// Whether a message is stamped depends on three things together: the selected node, the folder the
// record is in and its 確認日. The rows vary them separately, so a changed rule shows up under its
// own row name.
void TstReading::firstDisplay_data() {
    QTest::addColumn<FolderId>("node");
    QTest::addColumn<FolderId>("folder");
    QTest::addColumn<QByteArray>("kakuninbi");
    QTest::addColumn<bool>("stamped");
    const QByteArray unread = B(texts().midoku);
    QTest::newRow("unread inbox message under node 1") << kInbox << kInbox << unread << true;
    QTest::newRow("unread inbox message under node 0") << kRoot << kInbox << unread << true;
    // Both an empty field and the 未読 text mean unread; a date means read, as in the last row.
    QTest::newRow("empty 確認日 counts as unread") << kInbox << kInbox << QByteArray() << true;
    QTest::newRow("重要 before it was read, under node 0") << kRoot << kImportant << unread << true;
    // The user's own messages: shown, never stamped, moved or confirmed.
    QTest::newRow("sent message still (未読), under node 0") << kRoot << kSent << unread << false;
    QTest::newRow("draft under node 0") << kRoot << kDraft << unread << false;
    // -1 is no folder but a mark for firstDisplay(), which then clears the tree selection instead
    // of choosing a node.
    QTest::newRow("no node selected: as the root") << FolderId(-1) << kInbox << unread << true;
    QTest::newRow("under node 2 nothing is stamped") << kRead << kRead << unread << false;
    QTest::newRow("under node 5 nothing is stamped") << kImportant << kImportant << unread << false;
    QTest::newRow("a read message is not stamped again")
        << kRoot << kRead << QByteArray("2024/01/01 00:00:00") << false;
}

void TstReading::firstDisplay() {
    QFETCH(FolderId, node);
    QFETCH(FolderId, folder);
    QFETCH(QByteArray, kakuninbi);
    QFETCH(bool, stamped);
    // The clock has to be fixed before show(), which is where the stamp takes its time.
    vmtest::FixedClock clock(2024, 3, 15, 14, 30, 5);
    ReadingWindow r;
    // This extra record keeps list rows and record numbers apart. Under kInbox the list holds only
    // hanako, at row 0, although she is record 1; under kRoot both are listed and she is at row 1.
    QVERIFY(r.add(Rec("other", kDraft, "2024/01/01 00:00:01")));
    QVERIFY(r.add(Rec("hanako", folder, "2024/01/01 00:00:02", kakuninbi.toStdString())));
    if (node < 0) {
        // A click beside the nodes leaves none selected; the list shows every folder.
        r.f.child<QTreeWidget>("TreeV")->clearSelection();
        // Clearing the selection in code is not a click, so the click slot is called directly to
        // draw the list.
        r.w.TreeVClick();
    } else {
        r.node(node);
    }
    const int listRow = r.model().rowCount() - 1;
    QCOMPARE(QByteArray::fromStdString(r.model().cell(listRow, kColFrom)), QByteArray("hanako"));
    r.show(listRow);

    // Without a stamp the field must keep the exact bytes it started with, whether that is 未読 or
    // an older date.
    const QByteArray expected = stamped ? QByteArray(kStamp) : kakuninbi;
    QCOMPARE(B(r.record(1)[slot::Kakuninbi]), expected);
    // The stamp also moves the record to kRead, even out of kImportant; an unstamped record stays
    // where it was.
    QCOMPARE(B(r.record(1)[slot::Folder]), B(texts().folderNames[stamped ? kRead : folder]));
    QCOMPARE(B(r.model().cell(listRow, kColConfirmed)), expected);
    // The viewer, the list row and the counts agree on the record as it is now.
    QCOMPARE(B(r.model().cell(listRow, kColFolder)), B(r.record(1)[slot::Folder]));
    QCOMPARE(r.label("LabelUptime"), QString::fromStdString(Cp932ToUtf8(expected.toStdString())));
    QCOMPARE(r.label("LabelFolder"),
             QString::fromStdString(Cp932ToUtf8(std::string(r.record(1)[slot::Folder]))));
    // The feedback carries the record number, not the list row: it is 1 even under kInbox, where
    // the message is at row 0.
    QCOMPARE(r.feedbacks, stamped ? std::vector<int>{1} : std::vector<int>{});
    // The counts are refreshed only for a stamp; the row stays until a redraw.
    QCOMPARE(r.count(kRead), stamped ? QStringLiteral("1 件") : QStringLiteral("(no row)"));
    QCOMPARE(r.model().rowCount(), listRow + 1);
    QCOMPARE(r.w.CurrentRow(), listRow);
    QVERIFY(r.f.child<QToolButton>("BtSakujo")->isEnabled());
}

void TstReading::showsTheFirstSelectedRow() {
    ReadingWindow r;
    for (const char* n : {"a", "b", "c"}) QVERIFY(r.add(Rec(n, kSent, std::string("d-") + n)));
    r.node(kSent);
    // The rows are given in the order 2, 1 to show that "first" means the topmost selected row,
    // not the one selected first.
    r.select({2, 1});
    r.w.LViewDataClick();
    QCOMPARE(r.w.CurrentRow(), 1);
    QCOMPARE(r.label("LabelFromID"), QStringLiteral("b"));
}

// The list is sorted against the table order, so the master row is read from
// the shown row's Index cell, not taken from its position.
void TstReading::selectedIndexFollowsTheShownRow() {
    ReadingWindow r;
    // Starting from -1 makes the next check meaningful: GetSelectedIndex() sets the row to 0 even
    // when it returns false, so callers must look at the result and not at the number.
    int row = -1;
    QVERIFY(!r.w.GetSelectedIndex(row));
    QCOMPARE(row, 0);
    // The records are c = 0, a = 1 and b = 2. After the column click the list reads c, b, a, so
    // row 2 shows a and the answer has to be record 1.
    for (const char* n : {"c", "a", "b"}) QVERIFY(r.add(Rec(n, kSent, std::string("d-") + n)));
    r.node(kSent);
    r.w.LViewDataColumnClick(kColFrom);
    QCOMPARE(r.senders(), (QStringList{"c", "b", "a"}));
    r.show(2);
    QVERIFY(r.w.GetSelectedIndex(row));
    QCOMPARE(row, 1);
    // Opening another folder drops the shown message, so the row falls back from 1 to 0 together
    // with the false result.
    r.node(kDraft);
    QVERIFY(!r.w.GetSelectedIndex(row));
    QCOMPARE(row, 0);
}

// Deleting moves to 削除済み without asking; deleting there asks first
// (Escape keeps the message) and then empties the record for good: it is
// listed and counted nowhere, and the viewer no longer shows it.
void TstReading::deleteTwiceErasesAfterConfirming() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("a", kDraft, "d1")));
    QVERIFY(r.add(Rec("b", kDraft, "d2")));
    r.node(kDraft);
    r.show(0);
    // Counts the dialogs it answers; a count of 0 after the first delete proves that no question
    // was asked.
    vmtest::ModalSteps steps;
    r.w.BtSakujoClick();
    QCOMPARE(steps.ran, 0);
    QCOMPARE(r.w.statusText(), QStringLiteral("削除完了 :1 件"));
    QCOMPARE(r.senders(), QStringList{"b"});
    QCOMPARE(B(r.record(0)[slot::Folder]), B(texts().folderNames[kDeleted]));
    // The row now at the deleted position is selected, not shown; the
    // deleted message left the list and the viewer.
    QCOMPARE(r.list()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(r.list()->selectionModel()->selectedRows().first().row(), 0);
    QCOMPARE(r.label("LabelFromID"), QString());
    QCOMPARE(r.count(kDeleted), QStringLiteral("1 件"));

    r.node(kDeleted);
    QCOMPARE(r.senders(), QStringList{"a"});
    r.show(0);
    // The answer is registered before the click because the box has come and gone by the time
    // BtSakujoClick() returns.
    steps.when<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    r.w.BtSakujoClick();
    QCOMPARE(steps.ran, 1);
    // After Escape the record, its name and its row are as before, so the next click starts from
    // the same state and asks again.
    QCOMPARE(B(r.record(0)[slot::FromName]), QByteArray("a"));
    QCOMPARE(r.senders(), QStringList{"a"});

    steps.when<QMessageBox>([](QMessageBox* box) {
        QVERIFY(box->text().contains(QStringLiteral("完全に削除しますか")));
        box->button(QMessageBox::Yes)->click();
    });
    r.w.BtSakujoClick();
    QCOMPARE(steps.ran, 2);
    // The record is emptied in place, not taken out of the table: index 0 still exists, now with
    // an empty name, and b remains record 1. Record numbers held elsewhere therefore stay valid.
    QCOMPARE(B(r.record(0)[slot::FromName]), QByteArray());
    QCOMPARE(r.senders(), QStringList{});
    QCOMPARE(r.count(kDeleted), QStringLiteral("0 件"));
    QCOMPARE(r.w.statusText(), QStringLiteral("削除完了 :1 件"));
    QCOMPARE(r.label("LabelFromID"), QString());
    QCOMPARE(r.memo()->toPlainText(), QString());
    // Drawing the folder again, and then the root with its messages from every folder, shows that
    // the emptied record does not come back when the list is rebuilt from the table.
    r.node(kDeleted);
    QCOMPARE(r.senders(), QStringList{});
    r.node(kRoot);
    QCOMPARE(r.senders(), QStringList{"b"});
}

void TstReading::deleteRemovesEverySelectedRow() {
    ReadingWindow r;
    for (const char* n : {"a", "b", "c", "d"})
        QVERIFY(r.add(Rec(n, kDraft, std::string("d-") + n)));
    r.node(kDraft);
    // The gap in the selection matters. If rows were removed one by one from the top, deleting row
    // 0 would move c and d from rows 2 and 3 to rows 1 and 2, and the old numbers would hit the
    // wrong messages.
    r.select({0, 2, 3});
    r.w.findChild<QAction*>("N3")->trigger();  // the popup's 削除
    QCOMPARE(r.senders(), QStringList{"b"});
    QCOMPARE(r.w.statusText(), QStringLiteral("削除完了 :3 件"));
    // Nothing selected: nothing deleted, and the status bar is not touched.
    r.w.setStatusText("before");
    r.select({});
    r.w.BtSakujoClick();
    QCOMPARE(r.senders(), QStringList{"b"});
    QCOMPARE(r.w.statusText(), QStringLiteral("before"));
}

void TstReading::listKeys() {
    ReadingWindow r;
    for (const char* n : {"a", "b"}) QVERIFY(r.add(Rec(n, kDraft, std::string("d-") + n)));
    r.node(kDraft);
    r.select({1});
    QTest::keyClick(r.list(), Qt::Key_Space);
    QCOMPARE(r.label("LabelFromID"), QStringLiteral("b"));
    QCOMPARE(r.w.CurrentRow(), 1);
    // Selecting is not showing: a is selected while the viewer keeps b, so the two keys can be
    // told apart. After Delete, b moves from row 1 to row 0.
    r.select({0});
    QTest::keyClick(r.list(), Qt::Key_Delete);
    QCOMPARE(r.senders(), QStringList{"b"});
    // Delete does not show: the viewer still has b.
    QCOMPARE(r.label("LabelFromID"), QStringLiteral("b"));
}

// The tag is the number at the end of the menu item's object name, and 確認日 is the value expected
// after the move. The record starts with a date, so only the move to 受信箱, which makes the message
// unread again, changes it.
void TstReading::folderChange_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<FolderId>("folder");
    QTest::addColumn<QByteArray>("kakuninbi");
    QTest::newRow("to 受信箱 resets 確認日") << 1 << "受信箱(未読)" << kInbox << B(texts().midoku);
    QTest::newRow("to 重要 keeps 確認日")
        << 5 << "重要" << kImportant << QByteArray("2024/01/01 00:00:00");
    QTest::newRow("to 送信箱") << 3 << "送信箱" << kSent << QByteArray("2024/01/01 00:00:00");
}

void TstReading::folderChange() {
    QFETCH(int, tag);
    QFETCH(QString, caption);
    QFETCH(FolderId, folder);
    QFETCH(QByteArray, kakuninbi);
    ReadingWindow r;
    QVERIFY(r.add(Rec("a", kRead, "d1", "2024/01/01 00:00:00")));
    QVERIFY(r.add(Rec("b", kRead, "d2", "2024/01/01 00:00:00")));
    r.node(kRead);
    r.show(0);
    // Through the popup submenu フォルダ変更, as the user picks it.
    auto* item = r.w.findChild<QAction*>(QStringLiteral("PMenuJushin%1").arg(tag));
    // Checked before the trigger, so that the caption the user reads is tied to the folder the
    // record ends up in.
    QCOMPARE(item->text(), caption);
    item->trigger();
    QCOMPARE(B(r.record(0)[slot::Folder]), B(texts().folderNames[folder]));
    QCOMPARE(B(r.record(0)[slot::Kakuninbi]), kakuninbi);
    QCOMPARE(r.senders(), QStringList{"b"});
    // The target folder was empty, so a count of 1 means the move itself refreshed the counts.
    QCOMPARE(r.count(folder), QStringLiteral("1 件"));
    // The message left the list, and the viewer with it.
    QCOMPARE(r.w.CurrentRow(), -1);
    QCOMPARE(r.label("LabelFromID"), QString());
}

// The commands act on the message the viewer shows, wherever its row went,
// and on nothing when it shows none: not on a row of another list that
// happens to have the old row number.
void TstReading::commandsActOnTheShownMessage() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("s0", kSent, "d1")));
    QVERIFY(r.add(Rec("s1", kSent, "d2")));
    QVERIFY(r.add(Rec("k0", kDraft, "d3")));
    // The records are s0 = 0, s1 = 1, k0 = 2 and k1 = 3. Once s1 has been shown at row 1 and the
    // draft folder opened, row 1 belongs to k1, which is the record a stale row number would
    // change.
    QVERIFY(r.add(Rec("k1", kDraft, "d4")));
    r.node(kSent);
    r.show(1);  // s1, row 1
    r.node(kDraft);
    int row = -1;
    QVERIFY(!r.w.GetSelectedIndex(row));
    // No message is shown now, so the command must do nothing; both the message shown before and
    // the one that took over its row number are checked.
    r.w.PMenuJushinClick(kImportant, sj("重要"));
    QCOMPARE(B(r.record(1)[slot::Folder]), B(texts().folderNames[kSent]));
    QCOMPARE(B(r.record(3)[slot::Folder]), B(texts().folderNames[kDraft]));

    // Sorted: the shown message's row moves, the commands go with it.
    r.node(kSent);
    r.show(0);  // s0
    r.w.LViewDataColumnClick(kColFrom);
    QCOMPARE(r.senders(), (QStringList{"s1", "s0"}));
    QVERIFY(r.w.GetSelectedIndex(row));
    // Sorting moved s0 from row 0 to row 1, yet its record number is still 0. The move must change
    // record 0 and leave s1, now at row 0, alone.
    QCOMPARE(row, 0);
    r.w.PMenuJushinClick(kImportant, sj("重要"));
    QCOMPARE(B(r.record(0)[slot::Folder]), B(texts().folderNames[kImportant]));
    QCOMPARE(B(r.record(1)[slot::Folder]), B(texts().folderNames[kSent]));
}

void TstReading::viewerShowsTheCurrentRowOrNothing_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("shown");  // the sender the viewer shows after it
    QTest::addColumn<int>("currentRow");
    // An empty sender and row -1 together stand for a viewer that shows nothing.
    QTest::newRow("another folder: nothing") << "folder"
                                             << "" << -1;
    QTest::newRow("the same folder drawn again: kept, its row selected") << "redraw"
                                                                         << "a" << 0;
    // Sorting by sender puts the list in the order c, b, a, so the shown message goes from row 0
    // to row 2.
    QTest::newRow("sorted: kept, on its new row") << "sort"
                                                  << "a" << 2;
    QTest::newRow("moved away: nothing") << "move"
                                         << "" << -1;
    QTest::newRow("hidden by the search: nothing") << "search"
                                                   << "" << -1;
}

void TstReading::viewerShowsTheCurrentRowOrNothing() {
    QFETCH(QString, step);
    QFETCH(QString, shown);
    QFETCH(int, currentRow);
    ReadingWindow r;
    for (const char* n : {"a", "b", "c"})
        QVERIFY(r.add(Rec(n, kRead, std::string("d-") + n, "2024/01/01 00:00:00")));
    r.node(kRead);
    r.show(0);  // a
    if (step == "folder") r.node(kSent);
    if (step == "redraw") r.node(kRead);
    if (step == "sort") r.w.LViewDataColumnClick(kColFrom);  // c, b, a
    if (step == "move") r.w.PMenuJushinClick(kImportant, sj("重要"));
    // The search leaves only c in the list, so the row of the shown message a is gone.
    if (step == "search") r.f.child<QLineEdit>("EdSearch")->setText(QStringLiteral("title-c"));
    QCOMPARE(r.label("LabelFromID"), shown);
    QCOMPARE(r.label("LabelTitle"), shown.isEmpty() ? QString() : "title-" + shown);
    QCOMPARE(r.memo()->toPlainText(), shown.isEmpty() ? QString() : "body of " + shown);
    QCOMPARE(r.w.CurrentRow(), currentRow);
    int row = -1;
    // GetSelectedIndex() and the button must agree with the labels: they are available exactly
    // when a message is shown.
    QCOMPARE(r.w.GetSelectedIndex(row), !shown.isEmpty());
    QCOMPARE(r.f.child<QToolButton>("BtHenshin")->isEnabled(), !shown.isEmpty());
    QVERIFY(r.f.child<QPushButton>("BtTenpu")->isHidden());
    // With row -1 there is nothing to check in the selection; otherwise the shown message's row
    // must be the only selected one.
    if (currentRow >= 0) {
        const QModelIndexList selected = r.list()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), currentRow);
    }
}

// After 削除 the next row is selected, not shown: the user did not ask to
// read it, so it is not stamped nor confirmed to its sender.
void TstReading::deleteDoesNotReadTheNextMessage() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("a", kInbox, "d1")));
    QVERIFY(r.add(Rec("b", kInbox, "d2")));
    r.node(kInbox);
    r.show(0);
    // Showing a stamps it and moves it to kRead, but its row stays in the inbox list, so the
    // delete below still finds it at row 0.
    QCOMPARE(r.feedbacks, std::vector<int>{0});
    r.w.BtSakujoClick();
    QCOMPARE(r.senders(), QStringList{"b"});
    QCOMPARE(r.list()->selectionModel()->selectedRows().first().row(), 0);
    QCOMPARE(r.label("LabelFromID"), QString());
    QCOMPARE(r.memo()->toPlainText(), QString());
    QCOMPARE(r.feedbacks, std::vector<int>{0});
    QCOMPARE(B(r.record(1)[slot::Kakuninbi]), B(texts().midoku));
    int row = -1;
    QVERIFY(!r.w.GetSelectedIndex(row));
    // A key in the list shows it, and only then is it read.
    QTest::keyClick(r.list(), Qt::Key_Space);
    QCOMPARE(r.label("LabelFromID"), QStringLiteral("b"));
    // The message b is at row 0 by now, but the feedback names its record number, 1.
    QCOMPARE(r.feedbacks, (std::vector<int>{0, 1}));
}

namespace {
// Builds the expected status text. 送信箱, 草稿 and 削除済み are fixed at 0, so a test using it may only
// have records in the other three folders.
QString Summary(int inbox, int read, int important) {
    return QStringLiteral(
               " 受信箱 : %1 件 既読 : %2 件 送信箱 : 0 件 草稿 : 0 件 重要 : %3 件 "
               "削除済み : 0 件")
        .arg(inbox)
        .arg(read)
        .arg(important);
}
}  // namespace

void TstReading::statusSummaryFollowsTheCounts_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("status");
    // The start is 2 in 受信箱, 0 in 既読 and 1 in 重要. Showing an inbox message takes one from the
    // first and adds it to the second: 1, 1, 1. Moving the 重要 message by hand gives 2, 1, 0.
    QTest::newRow("a message shown moves to 既読") << "show" << Summary(1, 1, 1);
    QTest::newRow("a message moved by hand") << "move" << Summary(2, 1, 0);
    QTest::newRow("another folder: the summary, not an empty bar") << "folder" << Summary(2, 0, 1);
    QTest::newRow("another text is left alone") << "other"
                                                << "本文変更完了";
}

void TstReading::statusSummaryFollowsTheCounts() {
    QFETCH(QString, step);
    QFETCH(QString, status);
    ReadingWindow r;
    QVERIFY(r.add(Rec("a", kInbox, "d1")));
    QVERIFY(r.add(Rec("b", kInbox, "d2")));
    QVERIFY(r.add(Rec("c", kImportant, "d3")));
    // The counts are taken before the folder is opened, so that the summary has the three records
    // to report.
    r.w.store().CountKensuu();
    r.node(kInbox);
    QCOMPARE(r.w.statusText(), Summary(2, 0, 1));
    if (step == "show") r.show(0);  // stamped: read now
    if (step == "move") {
        r.node(kImportant);  // nothing is stamped here
        r.show(0);
        r.w.PMenuJushinClick(kRead, sj("既読"));
    }
    if (step == "folder") {
        // Opening a folder replaces even a foreign text with the summary. In the "other" step
        // below the same text has to survive, although showing the message changes the counts.
        r.w.setStatusText(sj("本文変更完了"));
        r.node(kRead);
    }
    if (step == "other") {
        r.w.setStatusText(sj("本文変更完了"));
        r.show(0);
    }
    QCOMPARE(r.w.statusText(), status);
}

void TstReading::countsListPicksAFolder() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("s0", kSent, "d1")));
    QVERIFY(r.add(Rec("k0", kDraft, "d2")));
    r.w.store().CountKensuu();
    auto* counts = r.f.child<QTreeWidget>("ListV");
    // The counts list has no row for the root and begins with kInbox, so a folder's position is
    // its number less kInbox: 3 - 1 = 2 for kSent.
    counts->setCurrentItem(counts->topLevelItem(kSent - kInbox));
    QTest::keyClick(counts, Qt::Key_Space);
    QCOMPARE(r.w.selectedTreeNode(), 3);
    QCOMPARE(r.senders(), QStringList{"s0"});
}

void TstReading::bodyLines_data() {
    QTest::addColumn<QByteArray>("honbun");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("listCell");  // the list's 本文 cell: the first ten characters
    // CR and LF count as a character each: 3 + 2 + 3 + 2 = 10, so this body just fits the list
    // cell uncut.
    QTest::newRow("CR LF breaks") << QByteArray("one\r\ntwo\r\n") << "one\ntwo\n"
                                  << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("a lone CR breaks a line too")
        << QByteArray("one\rtwo") << "one\ntwo" << QByteArray("one\rtwo");
    QTest::newRow("a TAB shows as it is")
        << QByteArray("one\r\ntwo\tx") << "one\ntwo\tx" << QByteArray("one\r\ntwo\tx");
    QTest::newRow("Japanese text")
        << B(sj("本文\r\n二行目")) << "本文\n二行目" << B(sj("本文\r\n二行目"));
    // Twelve characters are cut to ten. In CP932 these ten take twenty bytes, so the limit counts
    // characters, and a cut by bytes would show only five.
    QTest::newRow("Japanese text past ten characters")
        << B(sj("一二三四五六七八九十十一")) << "一二三四五六七八九十十一"
        << B(sj("一二三四五六七八九十"));
}

void TstReading::bodyLines() {
    QFETCH(QByteArray, honbun);
    QFETCH(QString, shown);
    QFETCH(QByteArray, listCell);
    ReadingWindow r;
    TArMastData rec = Rec("a", kSent, "d1");
    rec.set(slot::Honbun, honbun.toStdString());
    QVERIFY(r.add(rec));
    r.node(kSent);
    r.show(0);
    QCOMPARE(r.memo()->toPlainText(), shown);
    // The list's 本文 cell keeps the bytes but shows one line.
    QCOMPARE(B(r.model().cell(0, kColBody)), listCell);
    const QString cell = r.model().data(r.model().index(0, 4), Qt::DisplayRole).toString();
    // TAB is 0x09, LF 0x0A and CR 0x0D, so a single limit of 0x20 covers the breaks and the tab of
    // the rows above.
    QVERIFY2(std::none_of(cell.begin(), cell.end(), [](QChar c) { return c.unicode() < 0x20; }),
             qPrintable(cell));
}

void TstReading::viewerHeader() {
    ReadingWindow r;
    TArMastData rec = Rec("hanako", kSent, "2024/02/02 10:00:00", "2024/02/03 11:00:00");
    // ToName and the second name in ToList differ in letter case and in the width of the percent
    // sign, but count as one person. The label below lists the name once, in the letter case of
    // ToName with a half-width percent sign, and turns the 、 into a comma.
    rec.set(slot::ToName, sj("taro％s1"));
    rec.set(slot::ToList, sj("Jiro%s1、TARO%s1"));
    // The %s must reach the labels as plain text; a header value used as a format string would
    // change it or read arguments that are not there.
    rec.set(slot::CC, "cc%s");
    rec.set(slot::BCC, "bcc%s");
    rec.set(slot::Title, sj("件名"));
    QVERIFY(r.add(rec));
    r.node(kSent);
    r.show(0);
    QCOMPARE(r.label("LabelFromID"), QStringLiteral("hanako"));
    QCOMPARE(r.label("LabelTitle"), QStringLiteral("件名"));
    QCOMPARE(r.label("LabelToName"), QStringLiteral("Jiro%s1,taro%s1"));
    QCOMPARE(r.label("LabelFromDate"), QStringLiteral("2024/02/02 10:00:00"));
    QCOMPARE(r.label("LabelUptime"), QStringLiteral("2024/02/03 11:00:00"));
    QCOMPARE(r.label("LabelFolder"), QStringLiteral("送信箱"));
    QCOMPARE(r.label("LabelCC"), QStringLiteral("cc%s"));
    QCOMPARE(r.label("LabelBcc"), QStringLiteral("bcc%s"));
}

// The expected target is a record number, not a row. With -1 no record matches in the final loop,
// so all three bodies must be unchanged.
void TstReading::pendingEdit_data() {
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("changed");  // the record that gets the text, or -1
    QTest::newRow("nothing: the shown record") << "nothing" << 1;
    QTest::newRow("another message shown") << "show" << -1;
    QTest::newRow("the list redrawn: still the shown record") << "redraw" << 1;
    QTest::newRow("the list sorted: still the shown record") << "sort" << 1;
    QTest::newRow("a row above deleted: still the shown record") << "delete" << 1;
    // Deleting from 送信箱 only moves the record to 削除済み, so it still exists and can take the text
    // although its row has gone.
    QTest::newRow("the shown record deleted: still gets the text") << "empty" << 1;
}

void TstReading::pendingEdit() {
    QFETCH(QString, between);
    QFETCH(int, changed);
    ReadingWindow r;
    for (const char* n : {"a", "b", "c"}) QVERIFY(r.add(Rec(n, kSent, std::string("d-") + n)));
    r.node(kSent);
    r.show(1);
    r.memo()->setPlainText(QStringLiteral("edited"));
    // Setting the text from code does not count as an edit; a key press in the memo does. End is
    // used because it changes no text.
    QTest::keyClick(r.memo(), Qt::Key_End);
    QCOMPARE(r.w.EditRow(), 1);

    if (between == "show") {
        // Asked whether to keep the change: 破棄.
        vmtest::ModalSteps steps;
        steps.press(QStringLiteral("破棄"));
        r.show(2);
        QCOMPARE(steps.ran, 1);
        // The edit was discarded, and this text arrives without a key press, so U1Click() below
        // must not store it in either the old or the new message.
        r.memo()->setPlainText(QStringLiteral("edited"));
    } else if (between == "redraw") {
        r.w.TreeVClick();
    } else if (between == "sort") {
        r.w.LViewDataColumnClick(kColFrom);
    } else if (between == "delete") {
        // Deleting row 0 moves b from row 1 to row 0, while its record number stays 1. Storing by
        // list row would write into a, the record just deleted.
        r.select({0});
        r.w.BtSakujoClick();
    } else if (between == "empty") {
        r.select({1});
        r.w.BtSakujoClick();
    }
    r.w.U1Click();
    // Checking the three records, not only the target, also catches text that landed in the wrong
    // one.
    for (int row = 0; row < 3; ++row) {
        const std::string before = std::string("body of ") + "abc"[row];
        const std::string body(r.record(row)[slot::Honbun]);
        QCOMPARE(B(body), B(row == changed ? std::string("edited") : before));
    }
    // U1Click() ends the pending edit in each case, whether or not it stored anything.
    QCOMPARE(r.w.EditRow(), -1);
}

void TstReading::editStoresCrLf() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("a", kSent, "d1")));
    // Typed before any message was shown: nothing to store into.
    QTest::keyClick(r.memo(), Qt::Key_A);
    r.w.U1Click();
    QCOMPARE(B(r.record(0)[slot::Honbun]), QByteArray("body of a"));

    r.node(kSent);
    r.show(0);
    // The memo separates lines with LF alone, while the record keeps CR LF, so the break must be
    // converted on storing.
    r.memo()->setPlainText(QStringLiteral("一行目\n二行目"));
    QTest::keyClick(r.memo(), Qt::Key_End);
    r.w.findChild<QAction*>("U1")->trigger();  // 本文 / 変更
    QCOMPARE(B(r.record(0)[slot::Honbun]), B(sj("一行目\r\n二行目")));
    QCOMPARE(r.w.statusText(), QStringLiteral("本文変更完了"));
    // The list cell follows the stored body without a redraw. The text has 3 + 2 + 3 = 8
    // characters, below the limit of ten, so the cell equals the whole body.
    QCOMPARE(B(r.model().cell(0, kColBody)), B(sj("一行目\r\n二行目")));
}

void TstReading::clearThenChangeKeepsTheRecord() {
    ReadingWindow r;
    QVERIFY(r.add(Rec("a", kSent, "d1")));
    r.node(kSent);
    r.show(0);
    // Clearing empties the pane but does not start an edit, so the U1Click() after it has nothing
    // to store. If it did, the empty pane would wipe the body.
    r.w.E1Click();
    QCOMPARE(r.memo()->toPlainText(), QString());
    r.w.U1Click();
    QCOMPARE(B(r.record(0)[slot::Honbun]), QByteArray("body of a"));
}

void TstReading::attachmentButton() {
    ReadingWindow r;
    TFormTenpu tenpu(r.f.settings());
    QVERIFY(WithAttachmentWindow(r, tenpu));
    TArMastData with = Rec("with", kSent, "d1");
    with.set(slot::Tenpu, "a.txt");
    TArMastData missing = Rec("missing", kSent, "d2");
    // No such file is created, so this record names an attachment that cannot be opened, and the
    // button must stay hidden as it does for a record without one.
    missing.set(slot::Tenpu, "gone.txt");
    QVERIFY(r.add(with));
    QVERIFY(r.add(missing));
    QVERIFY(r.add(Rec("none", kSent, "d3")));
    auto* button = r.f.child<QPushButton>("BtTenpu");

    r.node(kSent);
    r.show(0);
    QVERIFY(!button->isHidden());
    r.show(1);
    QVERIFY(button->isHidden());
    // Showing the first message again brings the button back, so the next check cannot pass just
    // because it was still hidden from row 1.
    r.show(0);
    r.show(2);
    QVERIFY(button->isHidden());

    r.show(0);
    r.w.BtTenpuClick();
    QVERIFY(tenpu.isVisible());
    // The window must not block: BtTenpuClick() returns while it is open, and the checks below run
    // on the visible window.
    QVERIFY(!tenpu.isModal());
    QVERIFY(tenpu.findChild<QAction*>("MenuHozon")->isEnabled());
    QVERIFY(!tenpu.findChild<QPushButton*>("BtRead")->isEnabled());
    tenpu.hide();
}

QTEST_MAIN(TstReading)
#include "store/MasterTable.h"
#include "tst_reading.moc"
