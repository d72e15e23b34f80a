// The archive by year: records move into Data/Archive/<year>.dat and back,
// each message in exactly one place whatever stops the program, archived
// copies known to the duplicate check, damaged years left alone.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "StoreFixtures.h"
#include "store/ArchiveStore.h"
#include "store/MasterLine.h"
#include "support/EndOfTest.h"

using namespace vm;
using namespace vmtest;

namespace {

// A received message, read, of `fromDate` ("yyyy/mm/dd hh:nn:ss").
TArMastData Received(const std::string& fromDate, const std::string& folder = Folder(kRead)) {
    TArMastData r = MakeRecord(fromDate, "hanako", folder);
    r.set(slot::ToNo, "n" + fromDate);  // its own copy number
    r.set(slot::Kakuninbi, "2024/02/01 10:00:00");
    r.set(slot::Honbun, "body of " + fromDate);
    r.set(slot::Title, jp("会議の件 ") + fromDate);
    return r;
}

}  // namespace

class TstArchive : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    std::unique_ptr<ArchiveStore> archive_;  // before rig_, which it refers to
    std::unique_ptr<StoreRig> rig_;
    std::string reconciled_;

    std::string dir() const { return tmp_.path().toStdString(); }
    QString path(const QString& rel) const { return tmp_.path() + "/Data/" + rel; }
    MasterStore& table() { return rig_->store; }

    // A fresh start as the main window makes it, after a kill (no save).
    void restart() {
        archive_.reset();
        rig_.reset();
        rig_ = std::make_unique<StoreRig>(dir());
        std::string msg;
        table().ReadMaster(msg);
        table().RecoverJournal(msg);
        archive_ = std::make_unique<ArchiveStore>(table(), dir());
        QVERIFY(archive_->Reconcile(reconciled_));
    }
    void saveAndRestart() {
        std::string msg;
        QVERIFY(table().SaveMaster(msg));
        restart();
    }
    [[nodiscard]] bool receive(const TArMastData& rec) {
        return table().AddMaster(rec) && table().JournalRows({table().MasterCount() - 1});
    }
    int tableRow(const std::string& fromDate) const {
        for (int row = 0; row < rig_->store.MasterCount(); ++row)
            if (!rig_->store.isErased(row) && rig_->store.at(row)[slot::FromDate] == fromDate)
                return row;
        return -1;
    }
    // Where the message of `fromDate` is: "table", "2024" (a year), both
    // joined by "+" when it is doubled, "" when lost.
    QByteArray placesOf(const std::string& fromDate) {
        QByteArray places = tableRow(fromDate) >= 0 ? "table" : "";
        std::string msg;
        for (int year : archive_->Years()) {
            const MasterStore* y = archive_->Year(year, msg);
            for (int row = 0; y && row < y->MasterCount(); ++row)
                if (!y->isErased(row) && y->at(row)[slot::FromDate] == fromDate)
                    places += (places.isEmpty() ? "" : "+") + QByteArray::number(year);
        }
        return places;
    }
    int yearRow(int year, const std::string& fromDate) {
        std::string msg;
        const MasterStore* y = archive_->Year(year, msg);
        for (int row = 0; y && row < y->MasterCount(); ++row)
            if (y->at(row)[slot::FromDate] == fromDate) return row;
        return -1;
    }

  private slots:
    void cleanup() {
        archive_.reset();
        rig_.reset();  // its trace ends before the check
        VMTEST_NOTHING_LEFT_OVER();
    }
    void init() {
        QVERIFY(tmp_.isValid());
        QDir(tmp_.path()).removeRecursively();
        QDir().mkpath(tmp_.path());
        restart();
        // "2024/03/01" is saved in Master.dat, "2025/06/01" only journalled.
        QVERIFY(receive(Received("2024/03/01 09:00:00")));
        saveAndRestart();
        QVERIFY(receive(Received("2025/06/01 09:00:00", Folder(kImportant))));
    }

    // Into the years of their FromDate and back, across starts with and
    // without a save; the years are Master.dat files of their own, and
    // Master.dat keeps none of what went.
    void moveInAndBack() {
        const std::string a = "2024/03/01 09:00:00", b = "2025/06/01 09:00:00";
        ArchiveStore::MoveResult r = archive_->Archive({tableRow(a), tableRow(b)});
        QCOMPARE(r.moved, 2);
        QCOMPARE(r.left(), 0);
        QCOMPARE(int(r.perYear.size()), 2);
        QCOMPARE(placesOf(a), QByteArray("2024"));
        QCOMPARE(placesOf(b), QByteArray("2025"));
        QVERIFY(!QFile::exists(path("Archive/Archive.journal")));
        restart();  // killed: no save
        QCOMPARE(placesOf(a), QByteArray("2024"));
        QCOMPARE(placesOf(b), QByteArray("2025"));
        saveAndRestart();
        QVERIFY(!ReadAll(path("Master.dat")).contains("2024/03/01"));
        // A year is a Master.dat: the plain store reads it.
        {
            MasterStore plain(dir(), "Data/Archive/2025.dat", "Data/Archive/none.journal");
            std::string msg;
            QVERIFY(plain.ReadMaster(msg));
            QCOMPARE(plain.MasterCount(), 1);
            QCOMPARE(Bytes(plain.at(0)[slot::Folder]), Bytes(Folder(kImportant)));
            QCOMPARE(plain.irregularLines(), 0);
        }
        // Back into 受信箱, read as it was: no second confirmation.
        r = archive_->MoveBack(2025, {yearRow(2025, b)}, Folder(kInbox));
        QCOMPARE(r.moved, 1);
        QCOMPARE(placesOf(b), QByteArray("table"));
        // Nothing of it stays in the year, not even a row the lists would show.
        std::string msg;
        QVERIFY(archive_->Year(2025, msg)->isErased(0));
        const RecordView back = table().at(tableRow(b));
        QCOMPARE(Bytes(back[slot::Folder]), Bytes(Folder(kInbox)));
        QCOMPARE(Bytes(back[slot::Kakuninbi]), QByteArray("2024/02/01 10:00:00"));
        QCOMPARE(Bytes(back[slot::Honbun]), QByteArray("body of 2025/06/01 09:00:00"));
        restart();
        QCOMPARE(placesOf(b), QByteArray("table"));
        saveAndRestart();
        QCOMPARE(placesOf(a), QByteArray("2024"));
        QCOMPARE(placesOf(b), QByteArray("table"));
    }

    // What is not archived stays where it is, counted with its reason.
    void refusals_data() {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("kakuninbi");  // "unread": (未読)
        QTest::addColumn<QByteArray>("fromDate");
        QTest::addColumn<QByteArray>("reason");  // "": archived
        QTest::newRow("read received") << Bytes(Folder(kRead)) << QByteArray("2024/01/02 03:04:05")
                                       << QByteArray("2024/01/01 00:00:00") << QByteArray("");
        QTest::newRow("confirmed sent") << Bytes(Folder(kSent)) << QByteArray("2024/01/02 03:04:05")
                                        << QByteArray("2024/01/01 00:00:00") << QByteArray("");
        QTest::newRow("draft") << Bytes(Folder(kDraft)) << QByteArray("")
                               << QByteArray("2024/01/01 00:00:00") << QByteArray("draft");
        QTest::newRow("in 削除済み") << Bytes(Folder(kDeleted)) << QByteArray("2024/01/02 03:04:05")
                                     << QByteArray("2024/01/01 00:00:00") << QByteArray("deleted");
        QTest::newRow("unread received")
            << Bytes(Folder(kInbox)) << QByteArray("unread") << QByteArray("2024/01/01 00:00:00")
            << QByteArray("unread");
        QTest::newRow("sent awaiting its confirmation")
            << Bytes(Folder(kSent)) << QByteArray("unread") << QByteArray("2024/01/01 00:00:00")
            << QByteArray("waiting");
        // The outbox sends from the table: archived, it would never go.
        QTest::newRow("waiting in 送信待ち")
            << Bytes(Folder(kOutbox)) << Bytes(jp("(送信待ち)"))
            << QByteArray("2024/01/01 00:00:00") << QByteArray("outbox");
        QTest::newRow("no year in FromDate") << Bytes(Folder(kRead)) << QByteArray("2024/01/02")
                                             << QByteArray("yesterday") << QByteArray("noyear");
    }
    void refusals() {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, kakuninbi);
        QFETCH(QByteArray, fromDate);
        QFETCH(QByteArray, reason);
        TArMastData rec = Received(Str(fromDate), Str(folder));
        rec.set(slot::Kakuninbi, kakuninbi == "unread" ? texts().midoku : Str(kakuninbi));
        if (folder == Bytes(Folder(kSent)) || folder == Bytes(Folder(kDraft)) ||
            folder == Bytes(Folder(kOutbox))) {
            rec.set(slot::ToNo, "");  // the user's own: no copy number, no host
            rec.set(slot::FromHost, "");
        }
        QVERIFY(receive(rec));
        const ArchiveStore::MoveResult r = archive_->Archive({table().MasterCount() - 1});
        const std::map<QByteArray, int> left{
            {"draft", r.leftDraft},     {"deleted", r.leftDeleted}, {"unread", r.leftUnread},
            {"waiting", r.leftWaiting}, {"noyear", r.leftNoYear},   {"outbox", r.leftOutbox},
        };
        QCOMPARE(r.moved, reason.isEmpty() ? 1 : 0);
        QCOMPARE(r.left(), reason.isEmpty() ? 0 : 1);
        if (!reason.isEmpty()) {
            QCOMPARE(left.at(reason), 1);
            QCOMPARE(placesOf(Str(fromDate)), QByteArray("table"));
        }
    }

    // A year that cannot be read or holds a line this program never writes
    // is reported by name, never written, and nothing moves into or out of
    // it; the other years work as before.
    void damagedYear_data() {
        QTest::addColumn<QByteArray>("content");  // "folder": a folder in its place
        QTest::addColumn<int>("readable");        // records still readable from it
        std::string line;
        AppendMasterLine(line, Received("2024/01/01 00:00:00"), 0);
        const QByteArray good = Bytes(line) + "\r\n";
        QTest::newRow("torn last line") << good + good.left(40) << 2;
        QTest::newRow("line without a record number") << good + "garbage\tline\r\n" << 1;
        QTest::newRow("line of too few fields") << good + "0002\tonly\tthree\r\n" << 2;
        QTest::newRow("unreadable") << QByteArray("folder") << 0;
    }
    void damagedYear() {
        QFETCH(QByteArray, content);
        QFETCH(int, readable);
        const QString file = path("Archive/2024.dat");
        QDir().mkpath(path("Archive"));
        if (content == "folder")
            QVERIFY(QDir().mkpath(file));
        else
            QVERIFY(WriteAll(file, content));
        restart();
        QVERIFY(receive(Received("2024/05/05 05:05:05")));
        const std::string older = "2024/03/01 09:00:00", newer = "2025/06/01 09:00:00";
        ArchiveStore::MoveResult r =
            archive_->Archive({tableRow(older), tableRow(newer), tableRow("2024/05/05 05:05:05")});
        QCOMPARE(r.moved, 1);  // into 2025 only
        QCOMPARE(r.leftYearUnusable, 2);
        QVERIFY(QByteArray::fromStdString(r.msg).contains("Archive/2024.dat"));
        QVERIFY(archive_->damaged(2024));
        QCOMPARE(placesOf(newer), QByteArray("2025"));
        QCOMPARE(tableRow(older) >= 0, true);
        std::string msg;
        QCOMPARE(archive_->Year(2024, msg)->MasterCount(), readable);
        QCOMPARE(archive_->MoveBack(2024, {0}, Folder(kInbox)).leftYearUnusable, 1);
        saveAndRestart();
        if (content != "folder") QCOMPARE(ReadAll(file), content);
        QCOMPARE(placesOf(newer), QByteArray("2025"));
    }

    // A copy the service answers again whose message is archived is known,
    // whether its year's keys file is there or must be made from the year;
    // a copy moved back is known by the table, another copy by no one.
    void archivedCopyIsKnown_data() {
        QTest::addColumn<bool>("keysLost");
        QTest::addColumn<bool>("movedBack");
        QTest::newRow("keys file") << false << false;
        QTest::newRow("keys file lost") << true << false;
        QTest::newRow("moved back") << false << true;
    }
    void archivedCopyIsKnown() {
        QFETCH(bool, keysLost);
        QFETCH(bool, movedBack);
        const std::string a = "2024/03/01 09:00:00";
        QCOMPARE(archive_->Archive({tableRow(a)}).moved, 1);
        saveAndRestart();
        if (keysLost) QVERIFY(QFile::remove(path("Archive/2024.keys")));
        if (movedBack) {
            QCOMPARE(archive_->MoveBack(2024, {yearRow(2024, a)}, "").moved, 1);
            restart();
        }
        // As the service answers it: the fetched fields, a new folder.
        TArMastData again = Received(a, Folder(kInbox));
        again.set(slot::Kakuninbi, texts().midoku);
        QVERIFY(table().CheckShutokuzumi(again));
        TArMastData other = Received(a, Folder(kInbox));
        other.set(slot::ToNo, "another copy");
        QVERIFY(!table().CheckShutokuzumi(other));
        if (keysLost) QVERIFY(QFile::exists(path("Archive/2024.keys")));
    }

    // The pass at the limit takes the oldest archivable records until the
    // table is well below it, and nothing below the limit.
    void automaticPassAtTheLimit_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("moved");
        QTest::newRow("below the limit") << ArchiveStore::kRoomAt - 1 << 0;
        QTest::newRow("at the limit")
            << ArchiveStore::kRoomAt << ArchiveStore::kRoomAt - ArchiveStore::kRoomDownTo;
    }
    void automaticPassAtTheLimit() {
        QFETCH(int, records);
        QFETCH(int, moved);
        char date[32];
        std::vector<int> rows;
        // Two records are there already; the oldest of the rest is a draft.
        for (int n = 0; table().MasterCount() < records; ++n) {
            std::snprintf(date, sizeof date, "%04d/%02d/%02d %02d:%02d:%02d", 2015 + n / 4000,
                          n / 300 % 12 + 1, n / 10 % 28 + 1, n % 24, n % 60, n % 59);
            TArMastData rec = Received(date);
            if (n == 0) rec.set(slot::Folder, Folder(kDraft));
            QVERIFY(table().AddMaster(rec));
        }
        const std::string draft(table().at(2)[slot::FromDate]);
        const ArchiveStore::MoveResult r = archive_->MakeRoom();
        QCOMPARE(r.moved, moved);
        if (moved == 0) return;
        QCOMPARE(r.perYear.begin()->first, 2015);
        QVERIFY(tableRow(draft) >= 0);
        // The newest records stay.
        QVERIFY(tableRow("2025/06/01 09:00:00") >= 0);
        int live = 0;
        for (int row = 0; row < table().MasterCount(); ++row) live += !table().isErased(row);
        QCOMPARE(live, ArchiveStore::kRoomDownTo);
        QCOMPARE(archive_->MakeRoom().moved, 0);
    }

    void olderThanMonths() {
        std::tm now{};
        now.tm_year = 2025 - 1900;
        now.tm_mon = 8;  // September
        now.tm_mday = 1;
        const ArchiveStore::MoveResult r = archive_->ArchiveOlderThan(6, now);
        QCOMPARE(r.moved, 1);  // 2024/03/01; 2025/06/01 is three months old
        QCOMPARE(placesOf("2024/03/01 09:00:00"), QByteArray("2024"));
        QCOMPARE(placesOf("2025/06/01 09:00:00"), QByteArray("table"));
    }

    // A stop after any write of a move leaves each message in exactly one
    // place after the next start, and a second start agrees.
    void stopBetweenWrites_data() {
        QTest::addColumn<bool>("back");
        QTest::addColumn<QByteArray>("record");  // saved in Master.dat, or only journalled
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("place");  // where the message is then
        const QByteArray saved = "2024/03/01 09:00:00", journalled = "2025/06/01 09:00:00";
        QTest::newRow("in, saved: after the archive journal")
            << false << saved << 1 << QByteArray("table");
        QTest::newRow("in, saved: after the year file")
            << false << saved << 2 << QByteArray("2024");
        QTest::newRow("in, saved: after the table's journal")
            << false << saved << 3 << QByteArray("2024");
        QTest::newRow("in, journalled: after the archive journal")
            << false << journalled << 1 << QByteArray("table");
        QTest::newRow("in, journalled: after the year file")
            << false << journalled << 2 << QByteArray("2025");
        QTest::newRow("in, journalled: after the table's journal")
            << false << journalled << 3 << QByteArray("2025");
        QTest::newRow("back: after the archive journal")
            << true << journalled << 1 << QByteArray("2025");
        QTest::newRow("back: after the table's journal")
            << true << journalled << 2 << QByteArray("table");
        QTest::newRow("back: after the year file")
            << true << journalled << 3 << QByteArray("table");
    }
    void stopBetweenWrites() {
        QFETCH(bool, back);
        QFETCH(QByteArray, record);
        QFETCH(int, step);
        QFETCH(QByteArray, place);
        const std::string b = Str(record);
        const int year = YearOf(b);
        const std::string other = year == 2024 ? "2025/06/01 09:00:00" : "2024/03/01 09:00:00";
        if (back) {
            QCOMPARE(archive_->Archive({tableRow(b)}).moved, 1);
            saveAndRestart();
        }
        archive_->setStopAfter([step](int s) { return s == step; });
        if (back)
            archive_->MoveBack(year, {yearRow(year, b)}, Folder(kInbox));
        else
            archive_->Archive({tableRow(b)});
        restart();
        QCOMPARE(placesOf(b), place);
        QCOMPARE(placesOf(other), QByteArray("table"));
        QVERIFY(!QFile::exists(path("Archive/Archive.journal")));
        // The duplicate check agrees with where it is.
        TArMastData again = Received(b, Folder(kInbox));
        QVERIFY(table().CheckShutokuzumi(again));
        QCOMPARE(archive_->Holds(again), place != "table");
        saveAndRestart();
        QCOMPARE(placesOf(b), place);
    }

    // A year file that cannot be written: the move says so, and the next
    // start leaves the message in one place.
    void failedYearWrite_data() {
        QTest::addColumn<bool>("back");
        QTest::addColumn<QByteArray>("place");  // after the next start
        QTest::newRow("into the archive: stays in the table") << false << QByteArray("table");
        QTest::newRow("back: taken out of the year") << true << QByteArray("table");
    }
    void failedYearWrite() {
        QFETCH(bool, back);
        QFETCH(QByteArray, place);
        const std::string b = "2025/06/01 09:00:00", a = "2024/03/01 09:00:00";
        if (back) {
            QCOMPARE(archive_->Archive({tableRow(b)}).moved, 1);
            saveAndRestart();
        }
        // Its replace cannot make its temporary file.
        QVERIFY(QDir().mkpath(path("Archive/2025.dat.tmp")));
        const ArchiveStore::MoveResult r = back ? archive_->MoveBack(2025, {yearRow(2025, b)}, "")
                                                : archive_->Archive({tableRow(b)});
        QVERIFY(QByteArray::fromStdString(r.msg).contains("2025.dat"));
        QCOMPARE(r.leftNotWritten, back ? 0 : 1);
        // Back, the year file still holds it: nothing moves until a start
        // has put it right. Into, the file is as it was.
        QCOMPARE(archive_->Archive({tableRow(a)}).leftNotWritten, back ? 1 : 0);
        QVERIFY(QDir(path("Archive/2025.dat.tmp")).removeRecursively());
        restart();  // killed
        QCOMPARE(placesOf(b), place);
        QCOMPARE(placesOf(a), back ? QByteArray("table") : QByteArray("2024"));
        QVERIFY(!QFile::exists(path("Archive/Archive.journal")));
        if (back) QCOMPARE(archive_->Archive({tableRow(a)}).moved, 1);
    }

    // The archive search: every year, or one, with the table's match rules.
    void search_data() {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<int>("year");  // 0: every year
        QTest::addColumn<QByteArray>("found");
        QTest::newRow("body, every year") << QByteArray("body of") << 0 << QByteArray("2024,2025");
        QTest::newRow("body, one year") << QByteArray("body of") << 2025 << QByteArray("2025");
        QTest::newRow("sender") << QByteArray("hanako") << 0 << QByteArray("2024,2025");
        QTest::newRow("title, Japanese") << Bytes(jp("会議")) << 0 << QByteArray("2024,2025");
        QTest::newRow("nowhere") << QByteArray("absent") << 0 << QByteArray("");
    }
    void search() {
        QFETCH(QByteArray, word);
        QFETCH(int, year);
        QFETCH(QByteArray, found);
        QCOMPARE(
            archive_->Archive({tableRow("2024/03/01 09:00:00"), tableRow("2025/06/01 09:00:00")})
                .moved,
            2);
        restart();  // the years load at the search
        std::string msg;
        QByteArray years;
        for (const ArchiveStore::Found& f : archive_->Search(TextSearch(Str(word)), year, msg))
            years += (years.isEmpty() ? "" : ",") + QByteArray::number(f.year);
        QCOMPARE(years, found);
    }
};

QTEST_GUILESS_MAIN(TstArchive)
#include "tst_archive.moc"
