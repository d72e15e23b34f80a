// The receive journal: what a run received but never saved comes back at the
// next start, once, whatever state the journal was left in.
#include <sys/stat.h>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "StoreFixtures.h"
#include "store/MasterLine.h"
#include "support/EndOfTest.h"
#include "support/Unreadable.h"

using namespace vm;
using namespace vmtest;

namespace {

const char kTornLine[] = "0009\tpartial\ttitle\thon";

// What the user does to a record, one step of a case.
enum Step {
    kShow,         // shown under 受信箱: stamped and confirmed when unread
    kToImportant,  // moved to 重要
    kToInbox,      // moved back to 受信箱 (unread again)
    kToTrash,      // deleted once: to 削除済み
    kEdit,         // 本文 changed in the viewer
};
using Steps = QList<int>;

}  // namespace

class TstJournal : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    std::unique_ptr<StoreRig> rig_;

    std::string dir() const { return tmp_.path().toStdString(); }
    QString journalPath() const { return tmp_.path() + "/Data/Master.journal"; }
    // A fresh start: a new table read from Master.dat, then the journal.
    int restart(std::string* msg = nullptr) {
        rig_.reset();  // its trace stops before the new one starts
        rig_ = std::make_unique<StoreRig>(dir());
        std::string loaded, recovered;
        rig_->store.ReadMaster(loaded);
        const int n = rig_->store.RecoverJournal(recovered);
        if (msg) *msg = recovered;
        return n;
    }
    // Appends `rec` as a fetch does: into the table, then the journal. False
    // when either refuses; the caller checks it.
    [[nodiscard]] bool receive(const TArMastData& rec) {
        return rig_->store.AddMaster(rec) &&
               rig_->store.JournalRows({rig_->store.MasterCount() - 1});
    }
    QByteArray fromDates() const {
        QByteArray r;
        for (int row = 0; row < rig_->store.MasterCount(); ++row)
            r += (r.isEmpty() ? "" : ",") + Bytes(rig_->store.at(row)[slot::FromDate]);
        return r;
    }
    // The row holding the record of `fromDate`, or -1.
    int rowOf(const std::string& fromDate) const {
        for (int row = 0; row < rig_->store.MasterCount(); ++row)
            if (rig_->store.at(row)[slot::FromDate] == fromDate) return row;
        return -1;
    }
    // Does `step` to the record of `fromDate` as the main window does.
    void act(int step, const std::string& fromDate) {
        const int row = rowOf(fromDate);
        QVERIFY(row >= 0);
        MasterStore& store = rig_->store;
        std::string msg;
        switch (step) {
            case kShow:
                store.SetKakuninbi(row);
                break;
            case kToImportant:
                store.ChangeFolder(Folder(kImportant), {row});
                break;
            case kToInbox:
                store.ChangeFolder(Folder(kInbox), {row});
                break;
            case kToTrash:
                QCOMPARE(List(store.SakujoMessage({row}, msg)), List(std::vector<int>{row}));
                break;
            case kEdit:
                QVERIFY(store.ChangeSlot(row, slot::Honbun, "edited " + fromDate));
                break;
        }
    }
    // The record of `fromDate` as "folder|Kakuninbi|Honbun", stamps read "stamped".
    QByteArray stateOf(const std::string& fromDate) const {
        const int row = rowOf(fromDate);
        if (row < 0) return "gone";
        const RecordView r = rig_->store.at(row);
        const QByteArray kakuninbi = r[slot::Kakuninbi] == texts().midoku ? QByteArray("unread")
                                     : r[slot::Kakuninbi].starts_with("20")
                                         ? "stamped"
                                         : Bytes(r[slot::Kakuninbi]);
        return Bytes(r[slot::Folder]) + "|" + kakuninbi + "|" + Bytes(r[slot::Honbun]);
    }
    bool appendRaw(const QByteArray& bytes) {
        QFile f(journalPath());
        return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
    }

  private slots:
    void cleanup() {
        rig_.reset();  // its trace ends before the check
        VMTEST_NOTHING_LEFT_OVER();
    }
    void init() {
        QVERIFY(tmp_.isValid());
        QDir(tmp_.path()).removeRecursively();
        QDir().mkpath(tmp_.path());
        restart();
        // "a" is saved in Master.dat; "b" arrives after the save.
        TArMastData a = MakeRecord("a", "taro", Folder(kInbox));
        a.set(slot::Kakuninbi, texts().midoku);
        QVERIFY(receive(a));
        std::string msg;
        QVERIFY(rig_->store.SaveMaster(msg));
        QVERIFY(!QFile::exists(journalPath()));
        TArMastData b = MakeRecord("b", "hanako", Folder(kInbox));
        b.set(slot::Kakuninbi, texts().midoku);
        QVERIFY(receive(b));
    }

    // Every change the user makes to a record is on the disk at once: after
    // a kill (no save) the next start has the record as the user left it,
    // the latest state winning, whether the record was saved in Master.dat
    // ("a") or only journalled ("b", or a draft saved in this run). A second
    // start does the same, and a save then keeps it.
    void changesComeBackAfterKill_data() {
        QTest::addColumn<QByteArray>("record");  // FromDate; "draft": a draft saved now
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<bool>("forGood");  // then deleted from 削除済み
        QTest::addColumn<QByteArray>("state");
        const QByteArray read = Bytes(Folder(kRead)), important = Bytes(Folder(kImportant)),
                         trash = Bytes(Folder(kDeleted)), inbox = Bytes(Folder(kInbox));
        QTest::newRow("read stamp")
            << QByteArray("a") << Steps{kShow} << false << read + "|stamped|s4";
        QTest::newRow("read stamp of a record only journalled")
            << QByteArray("b") << Steps{kShow} << false << read + "|stamped|s4";
        QTest::newRow("folder move")
            << QByteArray("a") << Steps{kToImportant} << false << important + "|unread|s4";
        QTest::newRow("move to 削除済み")
            << QByteArray("a") << Steps{kToTrash} << false << trash + "|unread|s4";
        QTest::newRow("deleted for good")
            << QByteArray("a") << Steps{kToTrash} << true << QByteArray("gone");
        QTest::newRow("deleted for good, only journalled")
            << QByteArray("b") << Steps{kToTrash} << true << QByteArray("gone");
        QTest::newRow("body edit")
            << QByteArray("a") << Steps{kEdit} << false << inbox + "|unread|edited a";
        QTest::newRow("draft saved")
            << QByteArray("draft") << Steps{} << false << Bytes(Folder(kDraft)) + "|s9|s4";
        // A draft is named by its content: the edit renames it.
        QTest::newRow("draft edited, then moved")
            << QByteArray("draft") << Steps{kEdit, kToImportant} << false
            << important + "|s9|edited draft";
        QTest::newRow("draft deleted for good")
            << QByteArray("draft") << Steps{kEdit, kToTrash} << true << QByteArray("gone");
        QTest::newRow("several changes in order")
            << QByteArray("a") << Steps{kShow, kToImportant, kEdit, kToInbox, kShow, kToTrash}
            << false << trash + "|stamped|edited a";
    }
    void changesComeBackAfterKill() {
        QFETCH(QByteArray, record);
        QFETCH(Steps, steps);
        QFETCH(bool, forGood);
        QFETCH(QByteArray, state);
        const std::string fromDate = Str(record);
        if (record == "draft") {
            // As 草稿に保存 does: no copy number, appended and journalled.
            TArMastData draft = MakeRecord("draft", "taro", Folder(kDraft));
            draft.set(slot::ToNo, "");
            QVERIFY(receive(draft));
        }
        int confirmations = 0, stampsOnDiskFirst = 0;
        rig_->store.setFeedbackSender([&](int row) {
            ++confirmations;
            // The stamp is on the disk before its confirmation goes out.
            const std::string change =
                "\t" + std::string(rig_->store.at(row)[slot::Kakuninbi]) + "\t";
            if (ReadAll(journalPath()).contains(Bytes(change))) ++stampsOnDiskFirst;
            return std::string();
        });
        for (int step : steps) {
            act(step, fromDate);
            if (QTest::currentTestFailed()) return;
        }
        if (forGood) act(kToTrash, fromDate);
        QCOMPARE(stampsOnDiskFirst, int(steps.count(kShow)));
        QCOMPARE(stateOf(fromDate), state);
        QVERIFY(rig_->view.notJournalled.empty());
        const QByteArray table = fromDates();
        for (int start = 0; start < 2; ++start) {
            restart();
            QCOMPARE(stateOf(fromDate), state);
            QCOMPARE(fromDates(), table);
            QCOMPARE(rig_->log.takeErrorLines(), 0);
        }
        // What the kill kept the save keeps.
        std::string msg;
        QVERIFY(rig_->store.SaveMaster(msg));
        restart();
        QCOMPARE(stateOf(fromDate), state);
        // A stamped record is not confirmed again when shown after the restart.
        rig_->store.setFeedbackSender([&](int) {
            ++confirmations;
            return std::string();
        });
        if (const int row = rowOf(fromDate); row >= 0) rig_->store.SetKakuninbi(row);
        QCOMPARE(confirmations, int(steps.count(kShow)) + (state.contains("unread") ? 1 : 0));
        // The other records are untouched.
        for (const char* other : {"a", "b"})
            if (fromDate != other) QCOMPARE(stateOf(other), Bytes(Folder(kInbox)) + "|unread|s4");
    }

    // A copy deleted for good stays unwanted after a save and a restart, as
    // the service answers it again (GET, or the second answer of a GETDEL);
    // the journal keeps no more of it than its copy's name.
    void copyDeletedForGoodStaysUnwantedAcrossSaves() {
        const TArMastData a = MakeRecord("a", "taro", Folder(kInbox));
        act(kToTrash, "a");
        act(kToTrash, "a");
        std::string msg;
        QVERIFY(rig_->store.SaveMaster(msg));
        const QByteArray kept = ReadAll(journalPath());
        QVERIFY2(kept.startsWith("ERASE\t") && !kept.contains("\ts3\t") && !kept.contains("\ts4\t"),
                 kept.constData());
        for (int start = 0; start < 2; ++start) {
            restart();
            QCOMPARE(fromDates(), QByteArray("b"));
            QVERIFY(rig_->store.CheckShutokuzumi(a));
            QVERIFY(!rig_->store.CheckShutokuzumi(MakeRecord("c", "taro", Folder(kInbox))));
            QVERIFY(rig_->store.SaveMaster(msg));
            QCOMPARE(ReadAll(journalPath()), kept);
        }
    }

    // When the journal cannot be written, a read stamp is not made and no
    // confirmation goes out (it would go out again after a kill); any other
    // change is made and kept for the save; the view says so either way.
    void changeTheJournalCannotTake_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("state");
        QTest::newRow("read stamp: not made, not confirmed")
            << int(kShow) << Bytes(Folder(kInbox)) + "|unread|s4";
        QTest::newRow("folder move: made")
            << int(kToImportant) << Bytes(Folder(kImportant)) + "|unread|s4";
        QTest::newRow("body edit: made")
            << int(kEdit) << Bytes(Folder(kInbox)) + "|unread|edited a";
    }
    void changeTheJournalCannotTake() {
        QFETCH(int, step);
        QFETCH(QByteArray, state);
        QVERIFY(QFile::remove(journalPath()));
        QVERIFY(QDir().mkpath(journalPath()));  // no file can be written there
        int confirmations = 0;
        rig_->store.setFeedbackSender([&](int) {
            ++confirmations;
            return std::string();
        });
        if (step == kEdit)
            QVERIFY(!rig_->store.ChangeSlot(rowOf("a"), slot::Honbun, "edited a"));
        else
            act(step, "a");
        QCOMPARE(stateOf("a"), state);
        QCOMPARE(confirmations, 0);
        QCOMPARE(rig_->view.notJournalled.size(), size_t(1));
        QVERIFY(rig_->store.journalFailed());
        QVERIFY(QDir(journalPath()).removeRecursively());
    }

    // The new lines are no records to a reader of Master.dat lines (their
    // first column is no number), and a change line gives its two lines back:
    // the record's name before and the whole record after.
    void changeLinesAreNoRecords() {
        act(kEdit, "a");
        act(kToTrash, "a");
        act(kToTrash, "a");
        const QList<QByteArray> lines = ReadAll(journalPath()).split('\n');
        QCOMPARE(lines.size(), 5);  // b's record, CHANGE, CHANGE, ERASE and the rest
        for (int i = 1; i <= 3; ++i) {
            const std::string line = Str(lines[i].chopped(1));
            TArMastData rec;
            size_t consumed = 0;
            QVERIFY2(!ParseMasterLine(line, rec, consumed), line.c_str());
        }
        std::string_view before, after;
        const std::string change = Str(lines[1].chopped(1));
        QVERIFY(ReceiveJournal::ParseChangeLine(change, before, after));
        TArMastData was, is;
        size_t consumed = 0;
        QVERIFY(ParseMasterLine(before, was, consumed) && ParseMasterLine(after, is, consumed));
        // A record with a copy number is named by its copy alone.
        QCOMPARE(Bytes(was[slot::ToNo]) + "|" + Bytes(was[slot::FromDate]), QByteArray("s6|a"));
        QCOMPARE(Bytes(was[slot::Honbun]), QByteArray());
        QCOMPARE(Bytes(is[slot::Honbun]), QByteArray("edited a"));
        QCOMPARE(Bytes(is[slot::ReplyTo]), QByteArray("s23"));  // the last field
    }

    void unsavedRecordsComeBackOnce_data() {
        QTest::addColumn<QByteArray>("tail");  // bytes left after b's line
        QTest::addColumn<int>("recovered");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("errors");  // "ERROR" lines in the trace of each start
        QTest::newRow("journal as written") << QByteArray() << 1 << QByteArray("a,b") << 0;
        QTest::newRow("torn last line ignored")
            << QByteArray(kTornLine) << 1 << QByteArray("a,b") << 0;
        QTest::newRow("record already saved skipped")
            << QByteArray("<a's line>") << 1 << QByteArray("a,b") << 0;
        QTest::newRow("unreadable line skipped")
            << QByteArray("garbage\tline\r\n") << 1 << QByteArray("a,b") << 1;
        QTest::newRow("empty line skipped") << QByteArray("\r\n") << 1 << QByteArray("a,b") << 1;
    }
    void unsavedRecordsComeBackOnce() {
        QFETCH(QByteArray, tail);
        QFETCH(int, recovered);
        QFETCH(QByteArray, table);
        QFETCH(int, errors);
        if (tail == "<a's line>") tail = Bytes(MakeMasterLineOf("a")) + "\r\n";
        QVERIFY(appendRaw(tail));
        std::string msg;
        QCOMPARE(restart(&msg), recovered);
        QCOMPARE(fromDates(), table);
        QVERIFY(!msg.empty());
        QVERIFY(rig_->log.has(msg));
        QCOMPARE(rig_->log.takeErrorLines(), errors);
        // A second start without a save finds the same, not twice as much.
        QCOMPARE(restart(), recovered);
        QCOMPARE(fromDates(), table);
        QCOMPARE(rig_->log.takeErrorLines(), errors);
    }

    // A save killed after Master.dat was replaced and before its journal went:
    // a record of the user's own (no copy number, named by its content)
    // changed after it was journalled comes back once, as changed.
    void ownRecordChangedBeforeAKilledSaveComesBackOnce_data() {
        QTest::addColumn<QList<int>>("changes");  // changed in order, each to "changed <n>"
        QTest::newRow("its body edited") << QList<int>{slot::Honbun};
        QTest::newRow("refused in 送信待ち, then edited") << QList<int>{slot::Spare8, slot::Honbun};
        QTest::newRow("moved only (a folder does not name it)") << QList<int>{slot::Folder};
    }
    void ownRecordChangedBeforeAKilledSaveComesBackOnce() {
        QFETCH(QList<int>, changes);
        TArMastData own = MakeRecord("2027/01/04 10:00:00", "taro", Folder(kOutbox));
        for (int s : {slot::ToNo, slot::FromHost, slot::FromUser, slot::ToUser}) own.set(s, {});
        QVERIFY(receive(own));
        const int row = rig_->store.MasterCount() - 1;
        for (int i = 0; i < changes.size(); ++i)
            QVERIFY(rig_->store.ChangeSlot(
                row, changes[i],
                changes[i] == slot::Folder ? Folder(kSent) : "changed " + std::to_string(i)));
        const TArMastData changed(rig_->store.at(row));
        const QByteArray journal = ReadAll(journalPath());
        std::string msg;
        QVERIFY(rig_->store.SaveMaster(msg));
        QVERIFY(WriteAll(journalPath(), journal));  // killed before it went
        restart();
        int held = 0;
        for (int r = 0; r < rig_->store.MasterCount(); ++r) {
            if (rig_->store.at(r)[slot::FromDate] != own[slot::FromDate]) continue;
            ++held;
            for (int s = slot::First + 1; s <= slot::Last; ++s)
                QCOMPARE(Bytes(rig_->store.at(r)[s]), Bytes(changed[s]));
        }
        QCOMPARE(held, 1);
    }

    void sameDeliveryJournaledTwiceComesBackOnce() {
        QVERIFY(rig_->store.JournalRows({1}));
        QCOMPARE(restart(), 1);
        QCOMPARE(fromDates(), QByteArray("a,b"));
    }

    void successfulSaveRemovesTheJournal() {
        QVERIFY(QFile::exists(journalPath()));
        std::string msg;
        QVERIFY(rig_->store.SaveMaster(msg));
        QVERIFY(!QFile::exists(journalPath()));
        std::string recovered;
        QCOMPARE(restart(&recovered), 0);
        QCOMPARE(fromDates(), QByteArray("a,b"));
        QCOMPARE(recovered, std::string());
    }

    void unreadableMasterKeepsTheJournal() {
        // Master.dat exists but cannot be read: the store refuses to save, and
        // the journal must outlive the run.
        const QString master = tmp_.path() + "/Data/Master.dat";
        QVERIFY(QFile::remove(master));
        QVERIFY(QDir().mkpath(master));
        restart();
        QVERIFY(rig_->store.readFailed());
        QCOMPARE(fromDates(), QByteArray("b"));
        std::string msg;
        QVERIFY(!rig_->store.SaveMaster(msg));
        QVERIFY(QFile::exists(journalPath()));
    }

    void unfinishedGetdelOutlivesRestartsAndSaves() {
        // A journal written before the marks existed has no GETDEL unfinished.
        restart();
        QVERIFY(!rig_->store.fetchUnfinished());
        QVERIFY(rig_->store.JournalFetchAsked());
        QCOMPARE(restart(), 1);
        QVERIFY(rig_->store.fetchUnfinished());
        std::string msg;
        QVERIFY(rig_->store.SaveMaster(msg));
        QCOMPARE(ReadAll(journalPath()), QByteArray("GETDEL\tASKED\r\n"));
        QCOMPARE(restart(), 0);
        QVERIFY(rig_->store.fetchUnfinished());
        QVERIFY(rig_->store.JournalFetchHeld());
        restart();
        QVERIFY(!rig_->store.fetchUnfinished());
        QVERIFY(rig_->store.SaveMaster(msg));
        QVERIFY(!QFile::exists(journalPath()));
        QCOMPARE(fromDates(), QByteArray("a,b"));
    }

    void unreadableJournalIsNeverRemoved() {
        // Left by a run as another user: the start cannot read it, this run
        // goes on receiving, and its save must not take the journal with it.
        const QByteArray bLine = Bytes(rig_->store.MakeMasterLine(1));
        rig_.reset();
        const std::string data = dir() + "/Data";
        {
            Unreadable unreadable(journalPath().toStdString(), {dir(), data, data + "/Master.dat"});
            QVERIFY(unreadable.ok());
            std::string msg;
            QCOMPARE(restart(&msg), 0);
            QVERIFY(rig_->store.journalUnreadable());
            QVERIFY(rig_->store.fetchUnfinished());
            QVERIFY2(msg.find(journalPath().toStdString()) != std::string::npos, msg.c_str());
            QVERIFY2(msg.find(rig_->store.keptJournal()) != std::string::npos, msg.c_str());
            QVERIFY(rig_->log.has(texts().cannotRead + journalPath().toStdString()));
            QVERIFY(receive(MakeRecord("c", "jiro", Folder(kInbox))));
            QVERIFY(rig_->store.SaveMaster(msg));
        }
        // Kept aside, and a new journal with the mark of the unknown GETDEL.
        const QStringList kept =
            QDir(QString::fromStdString(data)).entryList({"Master.journal*"}, QDir::Files);
        QCOMPARE(kept, (QStringList{"Master.journal",
                                    QString::fromStdString(
                                        rig_->store.keptJournal().substr(data.size() + 1))}));
        QCOMPARE(ReadAll(QString::fromStdString(rig_->store.keptJournal())), bLine + "\r\n");
        // The next start reads the new journal (the unfinished GETDEL mark)
        // and tells nothing more.
        std::string msg;
        restart(&msg);
        QVERIFY(!rig_->store.journalUnreadable());
        QVERIFY(rig_->store.fetchUnfinished());
        QCOMPARE(fromDates(), QByteArray("a,c"));
    }

    // Only the journal's end is read to find a torn line (in blocks of 64
    // KiB from the end), whatever its length.
    void appendAfterTornLineStartsAFreshLine_data() {
        QTest::addColumn<QByteArray>("torn");
        QTest::newRow("short") << QByteArray(kTornLine);
        QTest::newRow("longer than a block") << kTornLine + QByteArray(200000, 'x');
        QTest::newRow("the CR LF before it across a block's edge")
            << kTornLine + QByteArray(65535 - int(sizeof kTornLine - 1), 'x');
    }
    void appendAfterTornLineStartsAFreshLine() {
        QFETCH(QByteArray, torn);
        QVERIFY(appendRaw(torn));
        QVERIFY(receive(MakeRecord("c", "jiro", Folder(kInbox))));
        QCOMPARE(restart(), 2);
        QCOMPARE(fromDates(), QByteArray("a,b,c"));
        QVERIFY(!ReadAll(journalPath()).contains("partial"));
    }

    void journalIsTheUsersAlone() {
        struct stat st {};
        QCOMPARE(::stat(journalPath().toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void journalLinesAreMasterLines() {
        const QByteArray text = ReadAll(journalPath());
        QCOMPARE(text, Bytes(rig_->store.MakeMasterLine(1)) + "\r\n");
    }

    void confirmationAppliedToUnconfirmedSent_data() {
        QTest::addColumn<QByteArray>("kakuninbi");  // the sent record's, before
        QTest::addColumn<bool>("sentThisRun");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray midoku = Bytes(texts().midoku);
        QTest::newRow("saved unconfirmed record")
            << midoku << false << QByteArray("2024/05/05 10:00:00");
        QTest::newRow("record sent in the same run")
            << midoku << true << QByteArray("2024/05/05 10:00:00");
        QTest::newRow("record confirmed already")
            << QByteArray("2024/04/04 09:00:00") << false << QByteArray("2024/04/04 09:00:00");
    }
    void confirmationAppliedToUnconfirmedSent() {
        QFETCH(QByteArray, kakuninbi);
        QFETCH(bool, sentThisRun);
        QFETCH(QByteArray, expected);
        TArMastData sent = MakeRecord("2024/05/01 08:00:00", "taro", Folder(kSent));
        sent.set(slot::Kakuninbi, Str(kakuninbi));
        if (sentThisRun) {
            QVERIFY(receive(sent));
        } else {
            QVERIFY(rig_->store.AddMaster(sent));
            std::string msg;
            QVERIFY(rig_->store.SaveMaster(msg));
        }
        QVERIFY(rig_->store.JournalFeedback({{"2024/05/01 08:00:00", "2024/05/05 10:00:00"}}));
        QVERIFY(ReadAll(journalPath())
                    .endsWith("FEEDBACK\t2024/05/01 08:00:00\t2024/05/05 10:00:00\r\n"));
        restart();
        const int row = rig_->store.MasterCount() - 1;
        QCOMPARE(Bytes(rig_->store.at(row)[slot::FromDate]), QByteArray("2024/05/01 08:00:00"));
        QCOMPARE(Bytes(rig_->store.at(row)[slot::Kakuninbi]), expected);
    }

  private:
    std::string MakeMasterLineOf(const std::string& fromDate) {
        for (int row = 0; row < rig_->store.MasterCount(); ++row)
            if (rig_->store.at(row)[slot::FromDate] == fromDate)
                return rig_->store.MakeMasterLine(row);
        return {};
    }
};

QTEST_GUILESS_MAIN(TstJournal)
#include "store/MasterTable.h"
#include "tst_journal.moc"
