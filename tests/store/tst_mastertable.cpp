// The master table: the append rule and its limit, the duplicate test, and
// the operations on record rows.
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <iterator>
#include <numeric>

#include "StoreFixtures.h"
#include "core/Clock.h"
#include "core/TextRoutines.h"
#include "core/TextSearch.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"

using namespace vm;
using namespace vmtest;

// Drives a MasterStore, and in two tests the TArMast row table under it, through appends, edits,
// moves, deletes, saves and loads, then compares what the store answers with what its rows hold.
// Data-driven tests pair a slot whose name ends in _data with the slot of the same name: the first
// fills the rows and the second fetches them and runs once per row. The temporary directory is a
// member, so it outlives a single test, and a store sees files left in it only after ReadMaster.
// Tests that need a loaded table therefore save first, then read with the same store or a second
// one on that directory.
class TestMasterTable : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    std::string dir() const { return tmp_.path().toStdString(); }

    // False at the first append that fails; the caller checks it, since a
    // QVERIFY here would end only this helper, not the test.
    [[nodiscard]] static bool fill(MasterStore& store, int n) {
        // Record i carries Stamp(i), so a row can later be told from its neighbours by its
        // FromDate.
        for (int i = 0; i < n; ++i)
            if (!store.AddMaster(MakeRecord(Stamp(i), "n", Folder(kInbox)))) return false;
        return true;
    }

  private slots:
    // A row whose added slots would lie more than 4 GiB apart (a long run
    // adding large letters, then a change to an old row) has them moved
    // together, and each still reads what was written.
    void rowWrittenFarApartKeepsItsSlots() {
        // Four bodies of 1 GiB come to exactly 4 GiB. They are added between the two writes to row
        // 0, so its Folder text starts more than 4 GiB after its Title text.
        const size_t big = size_t(1) << 30;
        // The four stored bodies and the source string already take 5 GiB, before whatever the
        // table needs while it grows and moves a row. The shift binds tighter than the comparison,
        // so the limit is 12 GiB.
        if (AvailableMemory() < qint64(12) << 30) QSKIP("the machine lacks the memory");
        TArMast table(8);
        table.resize(6);
        table.set(0, slot::Title, "first");
        const std::string body(big, 'b');
        for (int row = 1; row <= 4; ++row) table.set(row, slot::Honbun, body);
        // This is the write that stretches row 0. The title was stored before the large bodies and
        // this folder name comes after them, so both slots are read back below to show that
        // neither was lost.
        table.set(0, slot::Folder, Folder(kRead));
        QCOMPARE(Bytes(table[0][slot::Title]), QByteArray("first"));
        QCOMPARE(Bytes(table[0][slot::Folder]), Bytes(Folder(kRead)));
        QCOMPARE(table.folderOf(0), int(kRead));
        // Only the size of the last large row is compared, which shows that moving row 0 did not
        // cut it without comparing another 1 GiB of text.
        QCOMPARE(table[4][slot::Honbun].size(), big);
    }

    // What the next start could not take back is refused before it is
    // written, saying why: a record (a draft) or an edit whose line would
    // pass 2 GiB (the journal's replay misread such a line), and an edit
    // past what a record holds (2 GiB; it threw). A run of LFs writes two
    // bytes each.
    void recordNoLoadCouldTakeIsRefused_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<char>("fill");
        // The fill byte decides which limit is hit. 1 GiB of LF fits in a record but takes 2 GiB
        // once written, and the rest of the line puts it over. 2 GiB of 'a' is not lengthened by
        // escaping and is too much for the record itself.
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("record whose line passes 2 GiB") << false << gib << '\n';
        QTest::newRow("edit whose line passes 2 GiB") << true << gib << '\n';
        QTest::newRow("edit past what a record holds") << true << 2 * gib << 'a';
    }
    void recordNoLoadCouldTakeIsRefused() {
        QFETCH(bool, edit);
        QFETCH(qint64, length);
        QFETCH(char, fill);
        // A row of 1 GiB needs 3 GiB free and the row of 2 GiB needs 6 GiB, which leaves room for
        // the test's own string and further copies of it.
        if (AvailableMemory() < 3 * length) QSKIP("the machine lacks the memory");
        MasterStore store(dir());
        RecordingView view;
        store.setView(&view);
        TArMastData rec;
        rec.set(slot::Folder, Folder(kDraft));
        bool ok = true;
        std::string msg;
        if (edit) {
            // The edit needs a row to work on, so a short draft goes in first and must be
            // accepted. Only the later change to its body is to be refused.
            QVERIFY(store.AddMaster(rec));
            ok = store.ChangeSlot(0, slot::Honbun, std::string(size_t(length), fill));
            // ChangeSlot is given no message argument here, so the reason is read from what the
            // view was told. Exactly one notice is expected, and the slot must still be empty: a
            // refused edit leaves the row as it was.
            QCOMPARE(view.notJournalled.size(), size_t(1));
            msg = view.notJournalled.front();
            QVERIFY(store.at(0)[slot::Honbun].empty());
        } else {
            rec.set(slot::Honbun, std::string(size_t(length), fill));
            // AddMaster hands its reason back through the message argument. The count must stay at
            // 0, as a refused record may not take up a row.
            ok = store.AddMaster(rec, &msg);
            QCOMPARE(store.MasterCount(), 0);
        }
        QVERIFY(!ok);
        QCOMPARE(Bytes(msg), Bytes(texts().recordTooLong));
        // The journal file must not exist at all, so no part of the long line was written before
        // the refusal. That holds for the edit rows too, where one AddMaster was accepted first.
        QVERIFY(!QFile::exists(QString::fromStdString(store.journalPath())));
    }

    // What is built from the texts (a search's cache) is keyed on the
    // generation: every way a row's slots change moves it on, reading does not.
    void generationMovesOnEveryChange_data() {
        QTest::addColumn<int>("change");
        // The position of a name here is the case number in the switch of the test, so a new kind
        // of change has to be added at the same place in both.
        const char* names[] = {"set a slot", "empty a slot", "assign slots", "clear a row",
                               "cut a line", "a failed cut", "resize",       "reset"};
        for (int i = 0; i < int(std::size(names)); ++i) QTest::newRow(names[i]) << i;
    }
    void generationMovesOnEveryChange() {
        QFETCH(int, change);
        TArMast table(8);
        table.resize(4);
        table.set(1, slot::Title, "title");
        // Taken after the row was set up, so those writes do not count. The slot read and the
        // folderOf call that follow must leave the number as it is, and folderOf gives -1 for a
        // row with no Folder text.
        const std::uint64_t before = table.generation();
        QCOMPARE(Bytes(table[1][slot::Title]), QByteArray("title"));
        QCOMPARE(table.folderOf(1), -1);
        QCOMPARE(table.generation(), before);
        const TArMastData rec = MakeRecord("d1", "taro", Folder(kInbox));
        switch (change) {
            case 0:
                table.set(2, slot::Honbun, "body");
                break;
            case 1:
                // Row 1 is used because it holds a title. Emptying a slot that was empty already
                // would not test a change.
                table.set(1, slot::Title, {});
                break;
            case 2:
                table.assignSlots(2, rec);
                break;
            case 3:
                table.clearRow(1);
                break;
            case 4:
                // The callback may rewrite the row's spans in place and returns whether the cut
                // worked. Replacing them with a default RowSpans drops the texts of the row.
                table.cutLoaded(1, [](RowSpans& r) {
                    r = RowSpans{};
                    return true;
                });
                break;
            case 5:
                // A cut that reports failure still has to move the generation on, although this
                // callback touches nothing.
                table.cutLoaded(1, [](RowSpans&) { return false; });
                break;
            case 6:
                table.resize(6);
                break;
            case 7:
                table.reset();
                break;
        }
        // Only growth is asked for, not a step of one, so an operation may raise the number
        // several times.
        QVERIFY(table.generation() > before);
    }

    // Qt Test calls this after every test function, and for data-driven ones after every data row,
    // so a leftover is reported against the row that caused it.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void capacityGrowsBy100_data() {
        QTest::addColumn<int>("appends");
        QTest::addColumn<bool>("viaLoad");
        QTest::addColumn<int>("capacity");
        // The table starts at 2000 and grows as soon as the count reaches the capacity, not at the
        // append after it. With 1999 records it is still 2000, the 2000th makes it 2100, the
        // 2099th changes nothing and the 2100th makes it 2200. A free row is thus left behind the
        // last record.
        QTest::newRow("empty table") << 0 << false << 2000;
        QTest::newRow("1999th record") << 1999 << false << 2000;
        QTest::newRow("2000th record") << 2000 << false << 2100;
        QTest::newRow("2099th record") << 2099 << false << 2100;
        QTest::newRow("2100th record") << 2100 << false << 2200;
        // A load of 2000 records must end at the same capacity as 2000 appends, or the next append
        // would meet a table with no free row.
        QTest::newRow("2000 records loaded") << 2000 << true << 2100;
    }
    void capacityGrowsBy100() {
        QFETCH(int, appends);
        QFETCH(bool, viaLoad);
        QFETCH(int, capacity);
        MasterStore store(dir());
        if (viaLoad) {
            // The writer shares the directory with the store under test, which is still empty and
            // takes the records in through ReadMaster.
            MasterStore writer(dir());
            QVERIFY(fill(writer, appends));
            std::string msg;
            QVERIFY(writer.SaveMaster(msg));
            QVERIFY(store.ReadMaster(msg));
        } else {
            QVERIFY(fill(store, appends));
        }
        QCOMPARE(store.MasterCount(), appends);
        QCOMPARE(store.MasterCapacity(), capacity);
        // With a capacity of 2000, rows 0 to 2000 can be read and row 2001 throws. The extra last
        // row must be empty.
        QVERIFY(store.at(capacity)[slot::FromDate].empty());  // capacity + 1 rows
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.at(capacity + 1));
    }

    void fullTableRefusesAppends() {
        RecordingLog log;
        MasterStore store(dir());
        QVERIFY(fill(store, MasterStore::kMaxRecords));
        QCOMPARE(store.MasterCount(), MasterStore::kMaxRecords);
        // Remembered so that the end of the test can tell a refused append from one that overwrote
        // the last record.
        const QByteArray lastDate = Bytes(store.at(MasterStore::kMaxRecords - 1)[slot::FromDate]);

        std::string msg;
        const TArMastData extra = MakeRecord("2025/01/01 00:00:00", "late", Folder(kInbox));
        QVERIFY(!store.AddMaster(extra, &msg));
        QCOMPARE(Bytes(msg), Bytes(texts().tableFull));
        QVERIFY(log.has(texts().tableFull));
        // Cleared so that the text left by the refused AddMaster cannot satisfy the check on
        // appendPending, the second way into the table.
        msg.clear();
        store.pending().assign(extra);
        QVERIFY(!store.appendPending(&msg));
        QCOMPARE(Bytes(msg), Bytes(texts().tableFull));

        QCOMPARE(store.MasterCount(), MasterStore::kMaxRecords);
        QCOMPARE(Bytes(store.at(MasterStore::kMaxRecords - 1)[slot::FromDate]), lastDate);
        // A refused record must not be filed as held either. If it were, the same message would be
        // taken for a duplicate at a later fetch although no row has it.
        QVERIFY(!store.CheckShutokuzumi(extra));
        // The growth by 100 stops at the limit: filling the last row must not raise the capacity
        // beyond kMaxRecords.
        QVERIFY(store.MasterCapacity() <= MasterStore::kMaxRecords);
    }

    // A numbered copy is known by its number, site, sender and date; a record
    // without a number by all it holds but RecNo, Kakuninbi and Folder.
    void duplicateIsTheSameDelivery_data() {
        QTest::addColumn<bool>("numbered");  // the stored record has ToNo "s6"
        // Because 0 stands for no change, the slot numbered 0 cannot be varied through this
        // column.
        QTest::addColumn<int>("changed");    // a slot of the fetched copy, 0: none
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("known");
        QTest::newRow("same copy") << true << 0 << QByteArray() << true;
        // A numbered copy stays known when its title differs, since the title is no part of its
        // identity. The row further down with the same change but no number expects the opposite.
        QTest::newRow("same copy, other title")
            << true << int(slot::Title) << QByteArray("x") << true;
        QTest::newRow("other copy number") << true << int(slot::ToNo) << QByteArray("s7") << false;
        QTest::newRow("other site") << true << int(slot::FromSite) << QByteArray("s12") << false;
        QTest::newRow("other name") << true << int(slot::FromName) << QByteArray("jiro") << false;
        // Sender names are compared byte for byte here, while a search for a Latin word ignores
        // case.
        QTest::newRow("name differs in case")
            << true << int(slot::FromName) << QByteArray("Taro") << false;
        QTest::newRow("other date")
            << true << int(slot::FromDate) << QByteArray("2024/01/01 10:00:01") << false;
        QTest::newRow("bytes moved between the fields")
            << true << int(slot::FromDate) << QByteArray("2024/01/01 10:00:00t") << false;
        QTest::newRow("no number, same content") << false << 0 << QByteArray() << true;
        QTest::newRow("no number, read and moved since")
            << false << int(slot::Kakuninbi) << QByteArray("2024/02/02 00:00:00") << true;
        QTest::newRow("no number, other title")
            << false << int(slot::Title) << QByteArray("x") << false;
        QTest::newRow("no number, other reply-to")
            << false << int(slot::ReplyTo) << QByteArray("x") << false;
        // The stored record has a number and the fetched one has none, so the two are identified
        // by different rules and must not match, even with all other content equal.
        QTest::newRow("no number against a numbered copy")
            << true << int(slot::ToNo) << QByteArray() << false;
    }
    void duplicateIsTheSameDelivery() {
        QFETCH(bool, numbered);
        QFETCH(int, changed);
        QFETCH(QByteArray, value);
        QFETCH(bool, known);
        RecordingLog log;
        MasterStore store(dir());
        TArMastData stored = MakeRecord("2024/01/01 10:00:00", "taro", Folder(kRead));
        if (!numbered) stored.set(slot::ToNo, {});
        store.AddMaster(stored);
        TArMastData fetched = stored;
        // Folder and RecNo differ from the stored record in every data row, so the rows that
        // expect a match also show that neither takes part in the comparison.
        fetched.set(slot::Folder, Folder(kInbox));
        fetched.set(slot::RecNo, "77");
        if (changed) fetched.set(changed, Str(value));
        QCOMPARE(store.CheckShutokuzumi(fetched), known);
        // The log line carries the date of the fetched record, and it must be present exactly when
        // the record is reported as held.
        QCOMPARE(log.has(texts().shutokuzumi + std::string(fetched[slot::FromDate])), known);
    }

    // A record holding escapes as text (typed in: fetched and loaded ones
    // hold what they stand for) and lone breaks is the same copy once saved
    // and loaded, which reads them back as TAB and CR LF.
    void duplicateSurvivesSaveAndLoad_data() {
        QTest::addColumn<bool>("numbered");
        QTest::newRow("numbered copy") << true;
        QTest::newRow("no number") << false;
    }
    void duplicateSurvivesSaveAndLoad() {
        QFETCH(bool, numbered);
        // The bytes 0x0C 0x08 stand for a TAB and 0x0C 0x0B for CR LF. A typed name that holds
        // them as text cannot be told from an escaped TAB once it is in the file.
        TArMastData fetched = MakeRecord("2024/01/01 10:00:00", "taro\x0C\x08x", Folder(kInbox));
        if (!numbered) fetched.set(slot::ToNo, {});
        // A lone LF and a lone CR both come back from the file as CR LF, so the loaded title
        // differs in bytes from the one asked about below.
        fetched.set(slot::Title, "a\nb\rc");
        fetched.set(slot::Honbun, "line\x0C\x0Bnext\x0C\x08tab");
        std::string msg;
        {
            MasterStore store(dir());
            QVERIFY(store.AddMaster(fetched));
            QVERIFY(store.SaveMaster(msg));
        }
        MasterStore loaded(dir());
        QVERIFY(loaded.ReadMaster(msg));
        // Shows that the loaded text really changed: the typed escapes are now a CR LF and a TAB.
        // The duplicate checks that follow would prove little if the bytes were still the same.
        QCOMPARE(Bytes(loaded.at(0)[slot::Honbun]), QByteArray("line\r\nnext\ttab"));
        QVERIFY(loaded.CheckShutokuzumi(fetched));
        TArMastData other = fetched;
        other.set(slot::FromName, "taro\tx");  // what the escaped name stands for: the same
        QVERIFY(loaded.CheckShutokuzumi(other));
        // A space is not what the escape stands for, so this is another sender. Treating the two
        // spellings of a TAB as equal must not spread to other white space.
        other.set(slot::FromName, "taro x");
        QVERIFY(!loaded.CheckShutokuzumi(other));
    }

    void duplicateFollowsEditedUnnumberedRecords() {
        // The viewer may edit a stored body; a record without a copy number is
        // known by its content as it is now.
        MasterStore store(dir());
        TArMastData rec = MakeRecord("d1", "taro", Folder(kInbox));
        rec.set(slot::ToNo, {});
        store.AddMaster(rec);
        // The edit has to drop the record's old identity as well as add the new one. The two
        // checks below ask for the old content first and then for the new.
        store.setSlot(0, slot::Honbun, "edited");
        QVERIFY(!store.CheckShutokuzumi(rec));
        rec.set(slot::Honbun, "edited");
        QVERIFY(store.CheckShutokuzumi(rec));
    }

    void duplicateFollowsSetSlotAndPending() {
        MasterStore store(dir());
        store.AddMaster(MakeRecord("d1", "taro", Folder(kInbox)));
        // The sender name is part of a numbered record's identity, so setSlot has to file the row
        // again: the old name must stop matching and the new one must match.
        store.setSlot(0, slot::FromName, "jiro");
        QVERIFY(!store.CheckShutokuzumi(MakeRecord("d1", "taro", Folder(kInbox))));
        QVERIFY(store.CheckShutokuzumi(MakeRecord("d1", "jiro", Folder(kInbox))));

        // A record still being written is no duplicate until appended.
        store.pending().assign(MakeRecord("d2", "me", Folder(kSent)));
        // With one record in the table, row 1 is the pending row. It can be read through at(), but
        // it does not count as held.
        QVERIFY(!store.CheckShutokuzumi(store.at(1)));
        QVERIFY(store.appendPending());
        QVERIFY(store.CheckShutokuzumi(MakeRecord("d2", "me", Folder(kInbox))));
        // The appended record's RecNo is its row index, 1, written with four digits.
        QCOMPARE(Bytes(store.at(1)[slot::RecNo]), QByteArray("0001"));
    }

    // The rows of a load are filed for this question when it is first asked:
    // a change made before that must count as it is.
    void loadedRowsKnownAsChangedBeforeTheFirstCheck() {
        {
            MasterStore out(dir());
            out.AddMaster(MakeRecord("d1", "taro", Folder(kInbox)));
            out.AddMaster(MakeRecord("d2", "hana", Folder(kInbox)));
            std::string msg;
            QVERIFY(out.SaveMaster(msg));
        }
        MasterStore store(dir());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        // No duplicate question has been asked since the load, so the rows are not filed yet. This
        // change and the append after it must both be seen when the first check files them.
        store.setSlot(0, slot::FromName, "jiro");
        QVERIFY(store.AddMaster(MakeRecord("d3", "ken", Folder(kInbox))));
        QVERIFY(!store.CheckShutokuzumi(MakeRecord("d1", "taro", Folder(kInbox))));
        QVERIFY(store.CheckShutokuzumi(MakeRecord("d1", "jiro", Folder(kInbox))));
        // HeldRow answers with the row index, or -1 when no row holds the record. The loaded row
        // and the one appended after the load must each be found at its own place.
        QCOMPARE(store.HeldRow(MakeRecord("d2", "hana", Folder(kInbox))), 1);
        QCOMPARE(store.HeldRow(MakeRecord("d3", "ken", Folder(kInbox))), 2);
        // Filed now: later changes follow as well.
        store.setSlot(1, slot::FromDate, "d9");
        QCOMPARE(store.HeldRow(MakeRecord("d2", "hana", Folder(kInbox))), -1);
        QCOMPARE(store.HeldRow(MakeRecord("d9", "hana", Folder(kInbox))), 1);
    }

    // The counts are kept beside the rows as they change; they must say what
    // counting the records themselves says, after every kind of change.
    void countsFollowEveryChange() {
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        // Counts the folders and the unread records again from the rows, without using the kept
        // counts, and compares both results with the store's.
        auto check = [&store](const char* step) {
            FolderCounts folders{}, unread{};
            for (int row = 0; row < store.MasterCount(); ++row) {
                const RecordView r = store.at(row);
                for (int f = 0; f < kFolderCount; ++f) {
                    // The slot holds the folder's name as text, so a name that belongs to no
                    // folder, such as "User1", matches none of them and is left out of both
                    // counts.
                    if (r[slot::Folder] != Folder(FolderId(f))) continue;
                    // A row deleted for good still names a folder in its slot, so that slot alone
                    // is not enough to count it as a message.
                    if (!store.isErased(row)) ++folders[f];
                    if (IsUnreadReceived(r)) ++unread[f];
                }
            }
            if (List(store.CountFolders()) != List(folders) ||
                List(store.CountUnread()) != List(unread))
                QFAIL(step);
        };
        // The rows follow this list: 0 inbox, 1 read, 2 sent, 3 draft and 4 important. Only row 1
        // gets a confirmation stamp, the others are marked unread.
        for (FolderId f : {kInbox, kRead, kSent, kDraft, kImportant}) {
            TArMastData r = MakeRecord(Stamp(f), "n", Folder(f));
            r.set(slot::Kakuninbi, f == kRead ? "2024/01/01 00:00:00" : texts().midoku);
            store.AddMaster(r);
        }
        check("appended");
        std::string msg;
        // The same store is read back over its own records, so counts kept from before the load
        // must be replaced and not added to.
        QVERIFY(store.SaveMaster(msg));
        QVERIFY(store.ReadMaster(msg));
        check("loaded");
        store.setSlot(0, slot::Kakuninbi, "2024/02/02 00:00:00");
        check("stamped");
        store.setSlot(1, slot::Kakuninbi, "");
        check("stamp emptied");
        store.setSlot(2, slot::Folder, Folder(kImportant));
        check("moved by a slot");
        QCOMPARE(List(store.ChangeFolder(Folder(kInbox), {3})), QByteArray("[3]"));
        check("moved to a folder");
        // The record leaves the count of the important folder and enters no other, so the total
        // over the folders drops by one.
        store.setSlot(4, slot::Folder, "User1");
        check("moved to no folder");
        // The first delete moves row 1 to the deleted folder. The second one, two lines on, finds
        // it there and empties it, which must take it out of the folder counts altogether.
        QCOMPARE(List(store.SakujoMessage({1}, msg)), QByteArray("[1]"));
        check("deleted");
        QCOMPARE(List(store.SakujoMessage({1}, msg)), QByteArray("[1]"));
        check("emptied");
        store.pending().assign(MakeRecord("p", "n", Folder(kInbox)));
        QVERIFY(store.appendPending());
        check("pending appended");
    }

    // A loaded body that the file holds escaped (line breaks, TABs) is
    // searched as the text it means: the load undid its escapes.
    void searchOverEscapedTexts_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<bool>("found");
        auto row = [](const char* name, const std::string& body, const std::string& word,
                      bool found) {
            QTest::newRow(name) << QByteArray::fromStdString(body)
                                << QByteArray::fromStdString(word) << found;
        };
        const std::string lines = jp("一行目") + "\r\n" + jp("二行目");
        row("the line after a break", lines, jp("二行目"), true);
        row("a word across the break", lines, jp("目") + "\r\n" + jp("二"), true);
        // A search for LF alone succeeds although the text holds CR LF.
        row("a break alone", lines, "\n", true);
        // These two bytes are how a line break is written in the file. Finding them would mean
        // that the search ran over the file's form and not over the text.
        row("the escape's own bytes are not the text", lines, "\x0C\x0B", false);
        row("a word across a TAB", "left\tright", "t\tr", true);
        row("the words beside a TAB are not joined", "left\tright", "leftright", false);
        // The body has the word in half-width kana and the search gives it in full width, so the
        // two forms must match, also right behind a break.
        row("half-width kana after a break", "\r\n" + jp("ｶﾞｲﾄﾞ"), jp("ガイド"), true);
        row("a Latin word after a break in either case", "\r\nMeeting", "meeting", true);
        // The literals are split because a hex escape takes in every hex digit that follows:
        // written together, the 'b' would become part of the escape.
        row("a 0x0C before no escape stays in the text",
            "a\x0C"
            "b",
            "a\x0C"
            "b",
            true);
    }
    void searchOverEscapedTexts() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, word);
        QFETCH(bool, found);
        StoreRig rig(dir());
        auto& store = rig.store;
        TArMastData r = MakeRecord(Stamp(0), "taro", Folder(kInbox));
        r.set(slot::Honbun, body.toStdString());
        QVERIFY(store.AddMaster(r));
        std::string msg;
        QVERIFY(store.SaveMaster(msg));
        QVERIFY(store.ReadMaster(msg));
        // The body must come back unchanged first. Otherwise a wrong search result could be due to
        // the save or the load.
        QCOMPARE(QByteArray::fromStdString(std::string(store.at(0)[slot::Honbun])), body);
        // FoundInRows gives one flag per row asked about, in the order of the list, so entry 0
        // belongs to row 0.
        QCOMPARE(store.FoundInRows(TextSearch(word.toStdString()), {0}).at(0) != 0, found);
    }

    // A search reads a copy of each row's 本文, 件名 and 差出人 kept beside
    // the rows: after every kind of change it finds each row by the texts it
    // holds now, and no row by a text it held before.
    void searchFollowsEveryChange() {
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        // Texts that some row held earlier and none holds now. The list only grows, so a text
        // replaced early on is looked for again after the later loads and deletes.
        std::vector<std::string> gone;
        auto check = [&](const char* step) {
            std::vector<int> all(size_t(store.MasterCount()));
            std::iota(all.begin(), all.end(), 0);
            for (int row = 0; row < store.MasterCount(); ++row)
                for (int s : {slot::Honbun, slot::Title, slot::FromName}) {
                    const std::string text(store.at(row)[s]);
                    // The row is asked about alone, so a hit in another row cannot hide that this
                    // one is missed. Empty slots are passed over, as they give no word to search
                    // for.
                    if (!text.empty() && !store.FoundInRows(TextSearch(text), {row}).at(0))
                        QFAIL(qPrintable(
                            QStringLiteral("%1: row %2 slot %3").arg(step).arg(row).arg(s)));
                }
            for (const std::string& text : gone) {
                const auto found = store.FoundInRows(TextSearch(text), all);
                if (std::count(found.begin(), found.end(), 1) != 0)
                    QFAIL(qPrintable(QStringLiteral("%1: %2 still found").arg(step, text.c_str())));
            }
        };
        for (int i = 0; i < 4; ++i) {
            TArMastData r = MakeRecord(Stamp(i), "from" + std::to_string(i), Folder(kInbox));
            // The number at the end makes the text unique to its row, so that once it is replaced,
            // a hit for it can only come from an outdated copy.
            r.set(slot::Title, "title" + std::to_string(i));
            r.set(slot::Honbun, jp("本文") + std::to_string(i));
            store.AddMaster(r);
        }
        check("appended");
        std::string msg;
        QVERIFY(store.SaveMaster(msg));
        QVERIFY(store.ReadMaster(msg));
        check("loaded");
        store.setSlot(0, slot::Honbun, "replaced body");
        gone.push_back(jp("本文") + "0");
        check("body written");
        // 70000 letters and the 9 of "longtitle" make 70009 bytes, more than the 65536 that 16
        // bits can count. The new text contains "title" but not "title1", so the old title must no
        // longer be found.
        store.setSlot(1, slot::Title, std::string(70000, 'L') + "longtitle");
        gone.push_back("title1");
        check("a title past 64 KiB written");
        store.setSlot(2, slot::FromName, "sender2");
        gone.push_back("from2");
        check("sender written");
        // The long title goes through the file as well, so the loaded table has to place the texts
        // around it correctly.
        QVERIFY(store.SaveMaster(msg));
        QVERIFY(store.ReadMaster(msg));
        // Written before any search of the loaded table asks where texts lie.
        store.setSlot(3, slot::Honbun, "written before a search");
        gone.push_back(jp("本文") + "3");
        check("loaded again, a long slot among them");
        // One delete only moves the record and keeps its texts. The second empties the row, and
        // from then on its title and sender may not be found either.
        QCOMPARE(List(store.SakujoMessage({3}, msg)), QByteArray("[3]"));
        QCOMPARE(List(store.SakujoMessage({3}, msg)), QByteArray("[3]"));
        for (const std::string& text :
             {std::string("title3"), std::string("from3"), jp("本文") + "3"})
            gone.push_back(text);
        check("emptied");
        store.pending().assign(MakeRecord("p", "pendingfrom", Folder(kInbox)));
        QVERIFY(store.appendPending());
        check("pending appended");
    }

    void duplicateThroughDeleteAndLoad() {
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        store.AddMaster(MakeRecord("d1", "taro", Folder(kInbox)));
        store.AddMaster(MakeRecord("d2", "hana", Folder(kInbox)));
        // A copy is taken now, because the second delete empties row 0 and the record could not be
        // asked about by its row any more.
        const TArMastData first(store.at(0));
        TArMastData emptyKey{};  // what an emptied row holds
        emptyKey.set(slot::Folder, Folder(kInbox));
        std::string msg;

        QCOMPARE(List(store.SakujoMessage({0}, msg)), QByteArray("[0]"));
        QVERIFY(store.CheckShutokuzumi(first));  // deleted earlier in this run
        // No row is empty yet, so a record without content is not a duplicate. Once row 0 has been
        // emptied, the same question is answered with yes.
        QVERIFY(!store.CheckShutokuzumi(emptyKey));

        QCOMPARE(List(store.SakujoMessage({0}, msg)), QByteArray("[0]"));  // emptied now
        // Still known for the rest of the run: the service answers a fetched
        // copy once more at the next fetch, and it must not come back.
        QVERIFY(store.CheckShutokuzumi(first));
        QVERIFY(store.CheckShutokuzumi(emptyKey));
        // What is remembered is the one deleted copy. Another copy number of the same message
        // counts as new and may be fetched.
        TArMastData otherCopy = first;
        otherCopy.set(slot::ToNo, "s6-2");
        QVERIFY(!store.CheckShutokuzumi(otherCopy));

        QVERIFY(store.SaveMaster(msg));
        // The memory of deleted records belongs to the store that deleted them. A second store
        // reading the saved file knows the remaining record, but neither the deleted one nor an
        // empty one.
        MasterStore loaded(dir());
        QVERIFY(loaded.ReadMaster(msg));
        QVERIFY(loaded.CheckShutokuzumi(MakeRecord("d2", "hana", Folder(kInbox))));
        QVERIFY(!loaded.CheckShutokuzumi(first));
        QVERIFY(!loaded.CheckShutokuzumi(emptyKey));
    }

    void deleteTwiceEmptiesTheRecord() {
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        for (int i = 0; i < 3; ++i) store.AddMaster(MakeRecord(Stamp(i), "n", Folder(kInbox)));
        std::string msg;
        // The rows are passed as 2, 0 and come back as 0, 2, so a caller must not match the result
        // to its own list by position.
        QCOMPARE(List(store.SakujoMessage({2, 0}, msg)), QByteArray("[0,2]"));  // in table order
        QCOMPARE(Bytes(msg), B(sj("削除完了 :2 件")));
        // The first delete changes the folder and keeps the content, as the date shows. Row 1 was
        // not selected and stays in the inbox.
        QCOMPARE(Bytes(store.at(0)[slot::Folder]), Bytes(Folder(kDeleted)));
        QCOMPARE(Bytes(store.at(0)[slot::FromDate]), Bytes(Stamp(0)));
        QCOMPARE(Bytes(store.at(1)[slot::Folder]), Bytes(Folder(kInbox)));
        QVERIFY(log.has(".SakujoMessage"));

        QCOMPARE(List(store.SakujoMessage({0}, msg)), QByteArray("[0]"));  // from 削除済み
        QCOMPARE(Bytes(msg), B(sj("削除完了 :1 件")));
        // Every slot but Folder has to be empty. Folder keeps the name of the deleted folder, so
        // an emptied row is told from a merely deleted one by isErased.
        for (int i = 0; i <= slot::Last; ++i)
            if (i != slot::Folder) QCOMPARE(Bytes(store.at(0)[i]), QByteArray());
        QCOMPARE(Bytes(store.at(0)[slot::Folder]), Bytes(Folder(kDeleted)));
        // Deleted for good: no message any more, counted nowhere.
        QVERIFY(store.isErased(0));
        QVERIFY(!store.isErased(2));
        // The counts are indexed by folder. The first 1 is row 1 in the inbox, and the second is
        // row 2 in the deleted folder. Row 0 names that folder too but is erased, so the figure is
        // 1 and not 2.
        QCOMPARE(List(store.CountKensuu()), QByteArray("[0,1,0,0,0,0,1,0]"));
    }

    void deleteFailures_data() {
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<bool>("logsError");
        QTest::newRow("nothing selected") << std::vector<int>{} << false;
        // The store holds one record, so row 1 can be read but is no record. Deleting it has to
        // fail and log an error, while an empty selection fails with the same message and no error
        // line.
        QTest::newRow("a row past the last record") << std::vector<int>{1} << true;
        QTest::newRow("a negative row") << std::vector<int>{-1} << true;
    }
    void deleteFailures() {
        QFETCH(std::vector<int>, rows);
        QFETCH(bool, logsError);
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        store.AddMaster(MakeRecord("d", "n", Folder(kInbox)));
        std::string msg;
        QCOMPARE(List(store.SakujoMessage(rows, msg)), QByteArray("[]"));
        QCOMPARE(Bytes(msg), Bytes(texts().sakujoShippai));
        QCOMPARE(log.has("ERROR "), logsError);
        QCOMPARE(log.takeErrorLines(), logsError ? 1 : 0);
        QCOMPARE(Bytes(store.at(0)[slot::Folder]), Bytes(Folder(kInbox)));
    }

    void changeFolder_data() {
        QTest::addColumn<FolderId>("from");
        QTest::addColumn<FolderId>("to");
        QTest::addColumn<QByteArray>("kakuninbi");
        QTest::addColumn<bool>("moved");
        const QByteArray unread = Bytes(texts().midoku);
        // Moving a record back to the inbox replaces its confirmation date with the unread mark.
        // Other targets, such as the important folder in the next row, leave the date alone.
        QTest::newRow("read to inbox marks it unread") << kRead << kInbox << unread << true;
        QTest::newRow("read to important keeps the stamp")
            << kRead << kImportant << QByteArray("2024/01/01 00:00:00") << true;
        // A record already in the target folder is left out of the returned list, so that list
        // names the rows that changed and not the rows that were asked for.
        QTest::newRow("same folder changes nothing")
            << kRead << kRead << QByteArray("2024/01/01 00:00:00") << false;
    }
    void changeFolder() {
        QFETCH(FolderId, from);
        QFETCH(FolderId, to);
        QFETCH(QByteArray, kakuninbi);
        QFETCH(bool, moved);
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        // Row 0 is a bystander that is not in the list of rows to move; it must still be in the
        // inbox at the end.
        store.AddMaster(MakeRecord("d0", "n", Folder(kInbox)));
        TArMastData r = MakeRecord("d1", "n", Folder(from));
        r.set(slot::Kakuninbi, "2024/01/01 00:00:00");
        store.AddMaster(r);
        QCOMPARE(List(store.ChangeFolder(Folder(to), {1})), QByteArray(moved ? "[1]" : "[]"));
        // The call is logged with its target folder even when no record moves.
        QVERIFY(log.has("ChangeFolder:" + Folder(to)));
        QCOMPARE(Bytes(store.at(1)[slot::Folder]), Bytes(Folder(to)));
        QCOMPARE(Bytes(store.at(1)[slot::Kakuninbi]), kakuninbi);
        QCOMPARE(Bytes(store.at(0)[slot::Folder]), Bytes(Folder(kInbox)));
    }

    void changeFolderWithoutRecordDoesNothing_data() {
        QTest::addColumn<int>("row");
        QTest::newRow("no current row") << -1;
        QTest::newRow("a row past the last record") << 1;
    }
    void changeFolderWithoutRecordDoesNothing() {
        QFETCH(int, row);
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        store.AddMaster(MakeRecord("d0", "n", Folder(kInbox)));
        // Row -1 and the row just past the last record give an empty result, and the one real
        // record stays where it is.
        QCOMPARE(List(store.ChangeFolder(Folder(kImportant), {row})), QByteArray("[]"));
        QCOMPARE(Bytes(store.at(0)[slot::Folder]), Bytes(Folder(kInbox)));
    }

    void setKakuninbi_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("stamped");
        // An empty slot and the unread mark both count as not confirmed. A date already there is
        // the first confirmation and must not be overwritten.
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("unread") << Bytes(texts().midoku) << true;
        QTest::newRow("already confirmed") << QByteArray("2023/05/05 05:05:05") << false;
    }
    void setKakuninbi() {
        QFETCH(QByteArray, before);
        QFETCH(bool, stamped);
        // Time is held at this moment so that the stamp can be compared as an exact text.
        vmtest::FixedClock clock(2024, 3, 4, 5, 6, 7);
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        std::vector<int> sent;
        // The sender has to be in place before SetKakuninbi is called. It notes the row it was
        // given, and the text it returns is expected in the log.
        store.setFeedbackSender([&](int row) {
            sent.push_back(row);
            return std::string("feedback sent");
        });
        store.AddMaster(MakeRecord("d0", "n", Folder(kImportant)));
        TArMastData r = MakeRecord("d1", "n", Folder(kImportant));
        r.set(slot::Kakuninbi, Str(before));
        store.AddMaster(r);
        QCOMPARE(store.SetKakuninbi(1), stamped);
        const QByteArray stamp("2024/03/04 05:06:07");
        QVERIFY(log.has(".SetKakuninbi :" + Str(before)));
        QCOMPARE(Bytes(store.at(1)[slot::Kakuninbi]), stamped ? stamp : before);
        // Confirming also moves the record from the important folder to the read one. A record
        // confirmed before stays put, and no feedback goes out for it a second time.
        QCOMPARE(Bytes(store.at(1)[slot::Folder]), Bytes(Folder(stamped ? kRead : kImportant)));
        QCOMPARE(List(sent), QByteArray(stamped ? "[1]" : "[]"));
        QCOMPARE(log.has("feedback sent"), stamped);
    }

    void countKensuuByFolder() {
        StoreRig rig(dir());
        auto& [log, view, store] = rig;
        int n = 0;
        for (FolderId f :
             {kInbox, kInbox, kRead, kSent, kDraft, kImportant, kDeleted, kOutbox, kRoot})
            store.AddMaster(MakeRecord(Stamp(n++), "n", Folder(f)));
        store.AddMaster(MakeRecord(Stamp(n++), "n", "User1"));  // no such folder
        // The entries add up to 9 for 10 records, since "User1" is counted nowhere. The 2 is for
        // the two inbox records.
        const FolderCounts expected{1, 2, 1, 1, 1, 1, 1, 1};
        QCOMPARE(List(store.CountKensuu()), List(expected));
        // The view is told once, by CountKensuu itself, with the same counts that it returns. The
        // ten appends before it send none.
        QCOMPARE(view.counts.size(), size_t(1));
        QCOMPARE(List(view.counts[0]), List(expected));
        QVERIFY(log.has(".CountKensuu"));
    }
};

// The guiless form runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMasterTable)
#include "store/MasterTable.h"
#include "tst_mastertable.moc"
