// The archive by year in the main window: made at the start (a move a stop
// left is finished), the アーカイブ node and its years, archiving by hand
// (button, menu, the key A in the list only), the list and viewer over a
// year (reply, no read confirmation), moving back, the search over the
// years, a damaged year told once, and the 設定 tab's pass at start.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>

#include "ReadingFixture.h"
#include "attach/TFormTenpu.h"
#include "compose/TFormNewMsg.h"
#include "mail/QtCp932.h"
#include "store/ArchiveStore.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/ModalSteps.h"
#include "ui/AppWindows.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

// The confirmation date given to the messages that count as read and confirmed. moveBack()
// compares a returned message against it, so a second confirmation would show as a different date.
const std::string kReadAt = "2025/01/01 00:00:00";

// The messages of the table before the start: three archivable ones in two
// years, and one of each kind that stays.
std::vector<TArMastData> Mixed() {
    // The order is part of the contract: tests archive rows by index and expect lists in this
    // order. {0, 1, 2} moves hanako into 2023 and kenji and sent-ok into 2024, while {0, 1} leaves
    // sent-ok in the table as the one archivable message there.
    return {vmtest::Rec("hanako", vm::kRead, "2023/05/01 10:00:00", kReadAt),
            vmtest::Rec("kenji", vm::kRead, "2024/02/01 10:00:00", kReadAt),
            vmtest::Rec("sent-ok", kSent, "2024/03/01 10:00:00", kReadAt),
            vmtest::Rec("sent-waiting", kSent, "2024/03/02 10:00:00"),
            vmtest::Rec("unread", kInbox, "2024/03/03 10:00:00"),
            vmtest::Rec("draft", kDraft, "2024/03/04 10:00:00")};
}

// The whole program's windows over a folder prepared before they start.
struct ArchiveWindow {
    vmtest::RecordingLogSink log;
    vmtest::MainWindowFixture f;
    std::unique_ptr<SecretBox> box = f.box();
    // Read after `f` is constructed, as members are initialized in the order they are declared.
    // prepare() opens its stores on this folder, and the damaged-year test finds Data/Archive
    // under it.
    std::string dir = QDir::currentPath().toStdString();
    // Declared after `f` and `box`, so it is destroyed before them: the windows are created from
    // the settings of the one and a reference to the other.
    std::unique_ptr<AppWindows> windows;
    // The table rows for which the window asked to send a read confirmation, in order. Empty means
    // that none was asked for since start().
    std::vector<int> feedbacks;

    // Master.dat holds `records`; the rows `archived` of them are moved into
    // the archive first (stopped after write `stopAfter` of the move when set).
    [[nodiscard]] bool prepare(const std::vector<TArMastData>& records,
                               const std::vector<int>& archived = {}, int stopAfter = 0) {
        // This store lives only inside prepare(), so the window started later has to learn
        // everything from the files. AddMaster runs in the order of `records`, which is why the
        // numbers in `archived` are also indexes into `records`.
        MasterStore s(dir);
        std::string msg;
        for (const auto& r : records)
            if (!s.AddMaster(r)) return false;
        if (!s.SaveMaster(msg)) return false;
        if (archived.empty()) return true;
        ArchiveStore a(s, dir);
        // Step 1 is the journal and step 2 the year file, as the rows of
        // startFinishesAStoppedMove_data() use them. 0 installs no hook and the move runs to its
        // end.
        if (stopAfter) a.setStopAfter([stopAfter](int step) { return step == stopAfter; });
        a.Archive(archived);
        // With a stop set, the || ends here and the table is not saved again, so Master.dat keeps
        // the rows saved above, as after an interrupted move. A finished move saves the table
        // without them.
        return stopAfter || s.SaveMaster(msg);
    }
    TFormMain& start() {
        windows = std::make_unique<AppWindows>(CreateAppWindows(f.settings(), *box));
        TFormMain& w = *windows->main;
        // Set before the window is shown, so that no message can be viewed while a real sender is
        // in place. It notes the row and answers at once with a text for success.
        w.store().setFeedbackSender([this](int row) {
            feedbacks.push_back(row);
            return std::string("FEEDBACK sent");
        });
        // A fetch ends the moment it begins and brings nothing, so the table changes only through
        // what the test does.
        w.setFetchHandler([](std::function<void()> ended) { ended(); });
        w.show();
        // Active, as under the user's hands: a key's shortcut works only then.
        w.activateWindow();
        // QVERIFY cannot stand here: on failure it returns without a value, and this function
        // returns a reference. The failure is reported instead and the test goes on.
        if (!QTest::qWaitForWindowActive(&w)) vmtest::EndOfTest::report("the window is not active");
        return w;
    }
    TFormMain& w() { return *windows->main; }
    template <typename T>
    T* child(const char* name) {
        // findChild matches both the object name and the type, and gives null when either differs.
        // The callers use the result directly, so renaming a widget in the window means changing
        // the name here too.
        return w().findChild<T*>(QString::fromLatin1(name));
    }
    // Found by its position, the second top-level item of the tree, not by its text. A node
    // inserted above it would shift every test that uses this.
    QTreeWidgetItem* archiveNode() { return child<QTreeWidget>("TreeV")->topLevelItem(1); }
    QStringList years() {
        QStringList y;
        for (int i = 0; i < archiveNode()->childCount(); ++i) y << archiveNode()->child(i)->text(0);
        return y;
    }
    // A click on the アーカイブ node (year 0) or a year's node.
    void openArchive(int year = 0) {
        QTreeWidgetItem* item = archiveNode();
        // Year 0 skips the loop and keeps the アーカイブ node itself. A year that has no node ends the
        // same way, so a test that needs a year's list should check the list and not rely on the
        // click.
        for (int i = 0; year && i < item->childCount(); ++i)
            if (archiveNode()->child(i)->text(0) == QString::number(year))
                item = archiveNode()->child(i);
        auto* tree = child<QTreeWidget>("TreeV");
        tree->clearSelection();
        tree->setCurrentItem(item);
        item->setSelected(true);
        // Changing the current item from code is not a mouse click, so the click handler is called
        // by hand once the selection is in place.
        w().TreeVClick();
    }
    void node(FolderId n) {
        w().selectTreeNode(n);
        w().TreeVClick();
    }
    QTreeView* list() { return child<QTreeView>("LViewData"); }
    void selectAll() { list()->selectAll(); }
    // `listRow` is a position in the list as now shown, not a row of the table. The old selection
    // is cleared first, so exactly this message is selected when the click handler runs.
    void show(int listRow) {
        list()->selectionModel()->clearSelection();
        list()->selectionModel()->select(w().listModel().index(listRow, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w().LViewDataClick();
    }
    QStringList senders() {
        QStringList s;
        for (int i = 0; i < w().listModel().rowCount(); ++i)
            s << QString::fromStdString(w().listModel().cell(i, kColFrom));
        return s;
    }
    // The senders the table holds, in row order.
    QStringList tableSenders() {
        QStringList s;
        // An erased record keeps its row number, so the count covers erased rows too and each one
        // has to be tested before its sender is read.
        for (int row = 0; row < w().store().MasterCount(); ++row)
            if (!w().store().isErased(row))
                s << QString::fromStdString(std::string(w().store().at(row)[slot::FromName]));
        return s;
    }
    QString status() { return w().statusText(); }
};

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

class TstMainArchive : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls this after each data row as well as after each plain test, so something left
    // over is reported against the row that left it.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void startFinishesAStoppedMove_data();
    void startFinishesAStoppedMove();
    void archiveByHand_data();
    void archiveByHand();
    void keyAArchivesOnlyFromTheList_data();
    void keyAArchivesOnlyFromTheList();
    void yearListsAndShowsWithoutConfirming();
    void replyFromTheArchive();
    void attachmentsFromTheArchive();
    void exportFromTheArchive_data();
    void exportFromTheArchive();
    void moveBack_data();
    void moveBack();
    void searchOverTheYears_data();
    void searchOverTheYears();
    void damagedYearToldOnceOthersWork();
    void archiveAtStartSetting_data();
    void archiveAtStartSetting();
};

void TstMainArchive::startFinishesAStoppedMove_data() {
    QTest::addColumn<int>("stopAfter");  // 0: the move finished before the start
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QString>("said");
    QTest::newRow("a finished move: the start says nothing of it")
        << 0 << QStringList{"kenji"} << QString();
    QTest::newRow("stopped after the journal: both stay in the table")
        << 1 << QStringList{"hanako", "kenji"} << U("中断されたアーカイブの移動 0 件を終えました");
    QTest::newRow("stopped after the year file: the start takes it out of the table")
        << 2 << QStringList{"kenji"} << U("中断されたアーカイブの移動 1 件を終えました");
}

void TstMainArchive::startFinishesAStoppedMove() {
    QFETCH(int, stopAfter);
    QFETCH(QStringList, table);
    QFETCH(QString, said);
    ArchiveWindow t;
    QVERIFY(t.prepare({vmtest::Rec("hanako", vm::kRead, "2023/05/01 10:00:00", kReadAt),
                       vmtest::Rec("kenji", vm::kRead, "2024/02/01 10:00:00", kReadAt)},
                      {0}, stopAfter));
    t.start();
    QCOMPARE(t.tableSenders(), table);
    // Stopped at step 1, no year file was written, so there is no year and hanako is still only in
    // the table. At 0 and 2 the file for 2023 exists; at 2 hanako was in both places until the
    // start took it out of the table.
    QCOMPARE(t.years(), stopAfter == 1 ? QStringList{} : QStringList{"2023"});
    if (!said.isEmpty()) QVERIFY2(t.status().contains(said), qPrintable(t.status()));
    // The journal has to be gone in all three cases, including the one where it had nothing to
    // finish.
    QVERIFY(!QFile::exists(QString::fromStdString(t.w().archive()->journalPath())));
}

void TstMainArchive::archiveByHand_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the tool-bar button") << "BtArchive";
    QTest::newRow("the メッセージ menu item") << "MenuArchive";
    QTest::newRow("the list's menu item") << "PMenuArchive";
    QTest::newRow("the key A in the list") << "A";
}

// Every message of the root selected: the archivable ones go into the years
// of their dates, the others stay and the bar says why.
void TstMainArchive::archiveByHand() {
    QFETCH(QString, how);
    ArchiveWindow t;
    QVERIFY(t.prepare(Mixed()));
    t.start();
    t.node(kRoot);
    // The selection deliberately mixes messages that may move with ones that may not, so one
    // command has to sort them out.
    t.selectAll();
    if (how == "BtArchive")
        t.child<QToolButton>("BtArchive")->click();
    else if (how == "A") {
        // The key belongs to the list, so the list needs the focus before the key is sent.
        t.list()->setFocus();
        QTest::keyClick(t.list(), Qt::Key_A);
    } else
        t.child<QAction>(how.toLatin1().constData())->trigger();
    QCOMPARE(t.tableSenders(), (QStringList{"sent-waiting", "unread", "draft"}));
    QCOMPARE(t.years(), (QStringList{"2023", "2024"}));
    // The counts follow from Mixed(): hanako is the one of 2023, kenji and sent-ok are the two of
    // 2024. Left behind are draft, unread and sent-waiting, one for each reason, which makes 3
    // moved and 3 kept.
    QCOMPARE(t.status(),
             U("アーカイブへ移動 : 3 件 (2023年 1 件, 2024年 2 件) / 移動しなかったもの: "
               "草稿 1 件, 未読 1 件, 開封確認待ち 1 件"));
    // The list shows what the root holds now.
    QCOMPARE(t.senders(), (QStringList{"sent-waiting", "unread", "draft"}));
    // The unread message was part of the selection, but selecting it and being refused must not
    // confirm it to its sender.
    QVERIFY(t.feedbacks.empty());
}

void TstMainArchive::keyAArchivesOnlyFromTheList_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("typed in the search field") << "EdSearch";
    QTest::newRow("typed in the body") << "MemoHonbun";
    QTest::newRow("pressed in the list under a modal dialog") << "modal";
}

void TstMainArchive::keyAArchivesOnlyFromTheList() {
    QFETCH(QString, where);
    ArchiveWindow t;
    QVERIFY(t.prepare(Mixed()));
    t.start();
    // 既読 holds hanako and kenji, both archivable. If the key did act, the table would drop from 6
    // messages to 4 and years would appear, so the checks at the end cannot pass merely because
    // nothing could move.
    t.node(vm::kRead);
    t.show(0);
    t.selectAll();
    if (where == "modal") {
        QMessageBox box(QMessageBox::Information, "t", "wait", QMessageBox::Ok, &t.w());
        t.list()->setFocus();
        vmtest::ModalSteps steps;
        // exec() blocks until the box closes, so the key has to be sent from inside this step.
        // Accepting the box afterwards is what lets exec() return.
        steps.when<QMessageBox>([&](QMessageBox* b) {
            QTest::keyClick(t.list(), Qt::Key_A);
            b->accept();
        });
        box.exec();
        // Shows that the step really ran; otherwise the key would never have been pressed and the
        // checks below would prove nothing.
        QCOMPARE(steps.ran, 1);
    } else {
        QWidget* field = t.child<QWidget>(where.toLatin1().constData());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A);
    }
    QCOMPARE(t.tableSenders().size(), 6);
    QCOMPARE(t.years(), QStringList{});
}

void TstMainArchive::yearListsAndShowsWithoutConfirming() {
    ArchiveWindow t;
    QVERIFY(t.prepare(Mixed(), {0, 1, 2}));
    t.start();
    QCOMPARE(t.years(), (QStringList{"2023", "2024"}));
    // Only 2024 is opened at first, which matters for the count of the アーカイブ row further down.
    t.openArchive(2024);
    QCOMPARE(t.senders(), (QStringList{"kenji", "sent-ok"}));
    t.show(0);
    QCOMPARE(t.child<QLabel>("LabelFromID")->text(), QString("kenji"));
    QCOMPARE(t.child<QPlainTextEdit>("MemoHonbun")->toPlainText(), QString("body of kenji"));
    QVERIFY(t.child<QPlainTextEdit>("MemoHonbun")->isReadOnly());
    // Replied to, not deleted or reported from the archive.
    QVERIFY(t.child<QToolButton>("BtHenshin")->isEnabled());
    QVERIFY(!t.child<QToolButton>("BtSakujo")->isEnabled());
    QVERIFY(!t.child<QToolButton>("BtClaim")->isEnabled());
    QVERIFY(!t.child<QToolButton>("BtArchive")->isEnabled());
    // The list's menu offers what applies to an archived message.
    auto* popup = t.child<QMenu>("PMenuFolder");
    // The signal is sent by hand, so the menu brings its items up to date without being opened,
    // which would block the test.
    emit popup->aboutToShow();
    for (const char* off : {"N3", "N9", "PMenuArchive"})
        QVERIFY2(!popup->findChild<QAction*>(off)->isEnabled(), off);
    QVERIFY(popup->findChild<QAction*>("PMenuMoveBack")->isVisible());
    QVERIFY(t.feedbacks.empty());
    // The 件数 list's row counts the years once they are loaded.
    t.w().store().CountKensuu();
    auto* counts = t.child<QTreeWidget>("ListV");
    QTreeWidgetItem* row = counts->topLevelItem(counts->topLevelItemCount() - 1);
    QCOMPARE(row->text(0), U("アーカイブ"));
    // 2023 has not been opened yet, so the row can only tell the number of years. After
    // openArchive(2023) both years are loaded and it tells messages: 1 + 2 = 3.
    QCOMPARE(row->text(1), U("2 年"));
    t.openArchive(2023);
    t.w().store().CountKensuu();
    QCOMPARE(counts->topLevelItem(counts->topLevelItemCount() - 1)->text(1), U("3 件"));
    // A click on that row opens the アーカイブ node, as on a folder's row.
    counts->setCurrentItem(counts->topLevelItem(counts->topLevelItemCount() - 1));
    t.w().ListVClick();
    QCOMPARE(t.child<QTreeWidget>("TreeV")->currentItem(), t.archiveNode());
    QCOMPARE(t.status(), U("アーカイブ : 年を選ぶか、検索欄に入力してすべての年から探します"));
    QCOMPARE(t.senders(), QStringList{});
    // Back in a folder, the table's rows again.
    t.node(vm::kInbox);
    QCOMPARE(t.senders(), QStringList{"unread"});
    QVERIFY(t.child<QToolButton>("BtArchive")->isEnabled());
}

void TstMainArchive::replyFromTheArchive() {
    ArchiveWindow t;
    QVERIFY(t.prepare(Mixed(), {0, 1}));
    t.start();
    t.openArchive(2023);
    t.show(0);
    t.child<QToolButton>("BtHenshin")->click();
    // The compose window belongs to the set made at the start, so the test looks into that window
    // and does not wait for a new one.
    auto* compose = t.windows->newMsg.get();
    QCOMPARE(compose->findChild<QLineEdit*>("EditTitle")->text(), QString("Re: title-hanako"));
    QVERIFY(compose->findChild<QPlainTextEdit*>("MemoHonbun")
                ->toPlainText()
                .startsWith(">body of hanako"));
    QVERIFY(compose->findChild<QLineEdit*>("EditAtesaki")->text().startsWith("hanako"));
}

// The attachment window reads the store of the message shown: a year's, then
// the table's again.
void TstMainArchive::attachmentsFromTheArchive() {
    ArchiveWindow t;
    std::vector<TArMastData> records = Mixed();
    // Rows 1 and 3 are chosen so that one attachment ends up in the archive and one in the table.
    // Their row numbers in the two stores need not agree, so reading from the wrong store would
    // show the wrong name or none.
    records[1].set(slot::Tenpu, "kenji.txt");    // archived
    records[3].set(slot::Tenpu, "waiting.txt");  // stays in the table
    QVERIFY(t.prepare(records, {0, 1, 2}));
    QVERIFY(QDir(t.f.path(".")).mkpath("ATTACH"));
    for (const char* name : {"ATTACH/kenji.txt", "ATTACH/waiting.txt"}) {
        // Opening for writing creates the file, and leaving the loop body closes it. Empty files
        // are enough, as only their names are checked.
        QFile file(t.f.path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    t.start();
    auto* button = t.child<QPushButton>("BtTenpu");
    auto* items = t.windows->tenpu->findChild<QListWidget*>("LViewTenpu");
    t.openArchive(2024);
    t.show(0);
    QVERIFY(!button->isHidden());
    t.w().BtTenpuClick();
    QCOMPARE(items->count(), 1);
    QCOMPARE(items->item(0)->text(), QString("kenji.txt"));
    // List row 1 of 2024 is sent-ok, which has no attachment, so the button must disappear again.
    t.show(1);
    QVERIFY(button->isHidden());
    t.node(kSent);
    // The row is looked up by sender, so the test does not depend on the order of the folder's
    // list.
    t.show(int(t.senders().indexOf("sent-waiting")));
    QVERIFY(!button->isHidden());
    // BtTenpuClick() is not called a second time: the window opened for the archived message
    // follows to the newly shown one by itself.
    QCOMPARE(items->count(), 1);
    QCOMPARE(items->item(0)->text(), QString("waiting.txt"));
    t.windows->tenpu->hide();
}

void TstMainArchive::exportFromTheArchive_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::newRow("the year shown") << "folder" << U("エクスポート完了 : 2 件 ");
    QTest::newRow("the selected message of the year")
        << "selected" << U("エクスポート完了 : 1 件 ");
}

// What the list shows is what is written: the year's messages, not the table's.
void TstMainArchive::exportFromTheArchive() {
    QFETCH(QString, how);
    QFETCH(QString, said);
    ArchiveWindow t;
    QVERIFY(t.prepare(Mixed(), {0, 1, 2}));
    t.start();
    const QString path = t.f.path("out.mbox");
    // Stands in for the file dialog, which would wait for a user, and answers with a path in the
    // fixture's folder.
    t.w().setExportDialog([&](QWidget*, const QString&) { return path; });
    t.openArchive(2024);
    // kenji is selected in both cases. Exporting the folder has to ignore that selection and write
    // 2 messages; exporting the selection writes 1.
    t.show(0);
    if (how == "folder")
        t.w().MenuExportFolderClick();
    else
        t.w().MenuExportSelectedClick();
    QCOMPARE(t.status(), said + path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray mbox = f.readAll();
    QVERIFY(mbox.contains("title-kenji"));
    QCOMPARE(mbox.contains("title-sent-ok"), how == "folder");
    // unread stayed in the table, so its title in the file would mean that the table was exported
    // in place of the year.
    QVERIFY(!mbox.contains("title-unread"));
}

void TstMainArchive::moveBack_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("folder");
    QTest::newRow("受信箱に戻す") << "MenuMoveBack" << U("受信箱");
    QTest::newRow("フォルダ変更 to 重要") << "PMenuJushin5" << U("重要");
    QTest::newRow("a drop on 既読") << "drop" << U("既読");
}

// The shown message goes back into the table, read as it was: no read
// confirmation goes out, and the year no longer lists it.
void TstMainArchive::moveBack() {
    QFETCH(QString, how);
    QFETCH(QString, folder);
    ArchiveWindow t;
    QVERIFY(t.prepare(Mixed(), {0, 1, 2}));
    t.start();
    t.openArchive(2024);
    t.show(0);
    if (how == "drop") {
        // dropOnFolder() takes record rows, so the list position 0 is translated through the model
        // first.
        t.w().dropOnFolder(vm::kRead, {t.w().listModel().recordRow(0)});
    } else if (how == "MenuMoveBack") {
        t.child<QAction>("MenuMoveBack")->trigger();
    } else {
        QAction* a = t.w().findChild<QAction*>(how);
        // The menu action carries its target: the folder's number as data and its name as text.
        // Both go to the handler directly, with the name converted to CP932, the encoding the
        // folder is stored in.
        t.w().PMenuJushinClick(a->data().toInt(), ToCp932(a->text()));
    }
    QCOMPARE(t.senders(), QStringList{"sent-ok"});
    const MasterStore& s = t.w().store();
    // A returned message is appended to the table, so it is the last row and does not take its old
    // place back.
    const int back = s.MasterCount() - 1;
    QCOMPARE(B(s.at(back)[slot::FromName]), B("kenji"));
    QCOMPARE(FromCp932(s.at(back)[slot::Folder]), folder);
    QCOMPARE(B(s.at(back)[slot::Kakuninbi]), B(kReadAt));
    QCOMPARE(t.status(), U("アーカイブから戻す : 1 件 (2024年 1 件)"));
    // Shown in its folder, it is not confirmed again either.
    t.node(FolderId(FolderIdOf(ToCp932(folder))));
    // Showing the message is the step that would send a confirmation if its date had been lost on
    // the way back, hence the check on `feedbacks` after it.
    t.show(int(t.senders().indexOf("kenji")));
    QVERIFY(t.feedbacks.empty());
}

void TstMainArchive::searchOverTheYears_data() {
    QTest::addColumn<int>("year");  // 0: under the アーカイブ node
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("under アーカイブ: every year")
        << 0 << "body" << QStringList{"hanako", "kenji", "sent-ok"};
    QTest::newRow("under a year: that year") << 2024 << "body" << QStringList{"kenji", "sent-ok"};
    QTest::newRow("full-width matches half-width, any case")
        << 0 << U("ＫＥＮＪＩ") << QStringList{"kenji"};
    QTest::newRow("no match: an empty list") << 0 << "nobody" << QStringList{};
    // The character must not simply be dropped in the conversion: the search would then be for
    // "body" and find both messages of 2024.
    QTest::newRow("a character CP932 cannot hold, under a year: nothing")
        << 2024 << U("body😀") << QStringList{};
    // An empty text means different things by node: a year goes back to its full list, while アーカイブ
    // has no list of its own and stays empty.
    QTest::newRow("emptied under a year: the whole year")
        << 2024 << "" << QStringList{"kenji", "sent-ok"};
    QTest::newRow("emptied under アーカイブ: nothing until a word") << 0 << "" << QStringList{};
}

void TstMainArchive::searchOverTheYears() {
    QFETCH(int, year);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    ArchiveWindow t;
    QVERIFY(t.prepare(Mixed(), {0, 1, 2}));
    t.start();
    t.openArchive(year);
    auto* search = t.child<QLineEdit>("EdSearch");
    // Puts a text in first, so that the rows with an empty text are a real change. QLineEdit sends
    // no change signal when it is set to the text it already holds.
    search->setText("x");
    search->setText(text);
    QCOMPARE(t.senders(), found);
    // The rows with an empty text are left out because the bar need not report a search there.
    if (!text.isEmpty()) QCOMPARE(t.status(), U("アーカイブの検索 : %1 件").arg(found.size()));
    // The table's search is the table's: 受信箱 keeps its own rows.
    search->clear();
    t.node(vm::kInbox);
    QCOMPARE(t.senders(), QStringList{"unread"});
}

void TstMainArchive::damagedYearToldOnceOthersWork() {
    ArchiveWindow t;
    // sent-ok is left in the table on purpose: it is archivable and dated 2024, so the archiving
    // at the end has something to move into the undamaged year.
    QVERIFY(t.prepare(Mixed(), {0, 1}));
    {
        // A line this program never writes.
        std::ofstream out(t.dir + "/Data/Archive/2023.dat", std::ios::app | std::ios::binary);
        out << "not a record\r\n";
    }
    // The bytes are taken after the damage and before the start, so any rewriting of the file by
    // the window shows in the last comparison.
    const QByteArray before = [&] {
        QFile f(QString::fromStdString(t.dir + "/Data/Archive/2023.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    t.start();
    vmtest::ModalSteps steps;
    QString told;
    steps.when<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    t.openArchive(2023);
    QCOMPARE(steps.ran, 1);
    QVERIFY2(told.contains("Data/Archive/2023.dat"), qPrintable(told));
    // The record in front of the damaged line is still read and listed; the damage does not hide
    // the whole year.
    QCOMPARE(t.senders(), QStringList{"hanako"});
    // Told once: the year opened again and searched says nothing more.
    t.node(vm::kInbox);
    t.openArchive(2023);
    t.openArchive(0);
    t.child<QLineEdit>("EdSearch")->setText("body");
    // The search covers both years: the readable part of 2023 gives hanako, and 2024 gives kenji.
    QCOMPARE(t.senders(), (QStringList{"hanako", "kenji"}));
    QCOMPARE(steps.ran, 1);
    // The other year still takes messages; the damaged one is never written.
    t.child<QLineEdit>("EdSearch")->clear();
    t.node(vm::kRoot);
    t.selectAll();
    t.w().MenuArchiveClick();
    QFile f(QString::fromStdString(t.dir + "/Data/Archive/2023.dat"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TstMainArchive::archiveAtStartSetting_data() {
    QTest::addColumn<QString>("on");  // the setting as stored; "" never set
    QTest::addColumn<int>("months");
    QTest::addColumn<QStringList>("table");
    QTest::newRow("off by default: nothing moves")
        << "" << 0 << QStringList{"hanako", "kenji", "sent-ok", "sent-waiting", "unread", "draft"};
    // The clock stands at 2025/01/15, so 12 months reach back to 2024/01/15. hanako from
    // 2023/05/01 is older and goes; kenji from 2024/02/01 is not and stays. With 1 month the limit
    // is 2024/12/15 and all three archivable ones are older.
    QTest::newRow("on, 12 months: the older ones go")
        << "true" << 12 << QStringList{"kenji", "sent-ok", "sent-waiting", "unread", "draft"};
    QTest::newRow("on, 1 month: all archivable go")
        << "true" << 1 << QStringList{"sent-waiting", "unread", "draft"};
}

void TstMainArchive::archiveAtStartSetting() {
    QFETCH(QString, on);
    QFETCH(int, months);
    QFETCH(QStringList, table);
    // Set before the window starts, because the pass runs during the start and measures ages
    // against this time.
    vmtest::FixedClock clock(2025, 1, 15, 12, 0, 0);
    ArchiveWindow t;
    QVERIFY(t.prepare(Mixed()));
    if (!on.isEmpty()) {
        // Stored before start() as well, since the window reads the setting while starting.
        t.f.store("Setting", "fmDirore.CkArchive", on == "true" ? "1" : "0");
        t.f.store("Setting", "fmDirore.ArchiveMonths", QString::number(months));
    }
    t.start();
    QCOMPARE(t.tableSenders(), table);
    QCOMPARE(t.child<QCheckBox>("CkArchiveAtStart")->isChecked(), !on.isEmpty());
    // With 24 months the limit would be 2023/01/15, older than every message here. An unchanged
    // table alone would therefore not show that the pass is off, so the check box is compared too.
    if (on.isEmpty()) QCOMPARE(t.child<QSpinBox>("EdArchiveMonths")->value(), 24);
}

QTEST_MAIN(TstMainArchive)
#include "tst_main_archive.moc"
