// The receive journal: what a run received but never saved comes back at the
// next start, once, whatever state the journal was left in.
#include <sys/stat.h>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "StoreFixtures.h"
#include "support/EndOfTest.h"
#include "support/Unreadable.h"

using namespace vm;
using namespace vmtest;

namespace {

const char kTornLine[] = "0009\tpartial\ttitle\thon";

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
        QVERIFY(receive(MakeRecord("a", "taro", Folder(kInbox))));
        std::string msg;
        QVERIFY(rig_->store.SaveMaster(msg));
        QVERIFY(!QFile::exists(journalPath()));
        QVERIFY(receive(MakeRecord("b", "hanako", Folder(kInbox))));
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

    void appendAfterTornLineStartsAFreshLine() {
        QVERIFY(appendRaw(kTornLine));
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
#include "tst_journal.moc"
