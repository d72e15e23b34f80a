// The outbox below the windows (store/Outbox.h): a queued message is a
// journalled record of 送信待ち with its stamp, so it survives a kill (no
// save) and a restart; its files are copies taken when it was queued; a
// flush takes the waiting ones oldest first and files the accepted ones in
// 送信箱 or marks the refused ones, journalled too.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "StoreFixtures.h"
#include "store/Outbox.h"

using namespace vmtest;

namespace {

// A message as the compose window sends it (its stamp `stamp`).
TArMastData Outgoing(const std::string& stamp, const std::string& title) {
    TArMastData r;
    r.set(slot::ToName, "hanako%demo");
    r.set(slot::Title, title);
    r.set(slot::Honbun, "body\r\nline 2");
    r.set(slot::FromDate, stamp);
    r.set(slot::FromName, "taro");
    r.set(slot::Kakuninbi, texts().midoku);
    r.set(slot::Soushinbi, stamp);
    r.set(slot::FromSite, "demo");
    r.set(slot::Folder, Folder(kSent));
    r.set(slot::Kankei, jp("知人"));
    r.set(slot::Shubetsu, jp("一般連絡"));
    return r;
}

// The store as the next start sees it: Master.dat, then the journal.
struct Restarted {
    explicit Restarted(const std::string& dir) : store(dir) {
        std::string msg;
        store.ReadMaster(msg);
        store.RecoverJournal(msg);
    }
    MasterStore store;
};

int RowTitled(const MasterStore& store, const std::string& title) {
    for (int row = 0; row < store.MasterCount(); ++row)
        if (store.at(row)[slot::Title] == title && !store.isErased(row)) return row;
    return -1;
}

}  // namespace

class TstOutbox : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    std::string dir_;

    // A file of `bytes` under the test's folder `sub`; its full path.
    std::string file(const QString& sub, const QString& name, const QByteArray& bytes) {
        QDir().mkpath(tmp_.path() + "/src/" + sub);
        const QString path = tmp_.path() + "/src/" + sub + "/" + name;
        return WriteAll(path, bytes) ? path.toStdString() : std::string();
    }

  private slots:
    void init() {
        QVERIFY(tmp_.isValid());
        dir_ = (tmp_.path() + "/" + QTest::currentTestFunction() + "-" + QTest::currentDataTag())
                   .toStdString();
        QVERIFY(QDir().mkpath(QString::fromStdString(dir_) + "/Data"));
    }

    void queuedMessageSurvivesAKillWithItsOwnCopies_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("subs");
        QTest::newRow("no files") << QStringList{} << QStringList{};
        QTest::newRow("two files of one name, in their order")
            << QStringList{"x.txt", "x.txt"} << QStringList{"b", "a"};
        QTest::newRow("a Japanese file name") << QStringList{"会議メモ.txt"} << QStringList{"c"};
    }
    void queuedMessageSurvivesAKillWithItsOwnCopies() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, subs);
        std::vector<std::string> paths;
        std::vector<QByteArray> contents;
        for (int i = 0; i < names.size(); ++i) {
            contents.push_back("file " + QByteArray::number(i) + " of " + subs[i].toUtf8());
            paths.push_back(file(subs[i], names[i], contents.back()));
        }
        {
            MasterStore store(dir_);
            Outbox outbox(store);
            std::string msg;
            QVERIFY2(outbox.Queue(Outgoing("2027/01/04 10:00:00", "later"), paths, msg),
                     msg.c_str());
            QCOMPARE(msg, std::string());
            // Killed: no save. The user moves and changes the files meanwhile.
        }
        for (const std::string& p : paths) {
            WriteAll(QString::fromStdString(p), "changed");
            QFile::rename(QString::fromStdString(p), QString::fromStdString(p) + ".moved");
        }
        Restarted next(dir_);
        const int row = RowTitled(next.store, "later");
        QVERIFY(row >= 0);
        const RecordView rec = next.store.at(row);
        QCOMPARE(next.store.folderOf(row), int(kOutbox));
        QCOMPARE(rec[slot::Soushinbi], std::string_view("2027/01/04 10:00:00"));
        QCOMPARE(rec[slot::Spare8], std::string_view());
        Outbox outbox(next.store);
        QCOMPARE(outbox.Waiting(), std::vector<int>{row});
        const std::vector<std::string> copies = outbox.files(rec);
        QCOMPARE(int(copies.size()), names.size());
        for (int i = 0; i < names.size(); ++i) {
            const QString copy = QString::fromStdString(copies[size_t(i)]);
            QCOMPARE(QFileInfo(copy).fileName(), names[i]);
            QCOMPARE(ReadAll(copy), contents[size_t(i)]);
        }
    }

    void aFileThatCannotBeReadQueuesNothing() {
        MasterStore store(dir_);
        Outbox outbox(store);
        const std::string good = file("d", "ok.txt", "ok");
        std::string msg;
        QVERIFY(!outbox.Queue(Outgoing("2027/01/04 10:00:00", "t"), {good, good + ".gone"}, msg));
        QVERIFY(QByteArray::fromStdString(msg).contains(QByteArray::fromStdString(good + ".gone")));
        QCOMPARE(store.MasterCount(), 0);
        // Neither the copies made before it nor a folder for them are left.
        QCOMPARE(QDir(QString::fromStdString(outbox.folder()))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Oldest stamp first, whatever order they were queued in; a refused one
    // waits for the user. What the flush did is journalled.
    void flushOrderAndOutcomesAreJournalled() {
        const std::string att = file("e", "a.bin", "abc");
        {
            MasterStore store(dir_);
            Outbox outbox(store);
            std::string msg;
            QVERIFY(outbox.Queue(Outgoing("2027/01/04 10:00:02", "second"), {att}, msg));
            QVERIFY(outbox.Queue(Outgoing("2027/01/04 10:00:01", "first"), {}, msg));
            QVERIFY(outbox.Queue(Outgoing("2027/01/04 10:00:03", "third"), {}, msg));
            QCOMPARE(outbox.Waiting(), (std::vector<int>{1, 0, 2}));
            QVERIFY(outbox.Sent(0));
            QVERIFY(outbox.Refused(2, jp("宛先エラー")));
            QCOMPARE(outbox.Waiting(), std::vector<int>{1});
            // The accepted one's copies are no longer needed.
            QVERIFY(!QFileInfo::exists(QString::fromStdString(outbox.filesDir(store.at(0)))));
        }
        Restarted next(dir_);
        Outbox outbox(next.store);
        const int second = RowTitled(next.store, "second");
        const int third = RowTitled(next.store, "third");
        QCOMPARE(next.store.folderOf(second), int(kSent));
        QCOMPARE(next.store.folderOf(third), int(kOutbox));
        // A sent one waits for its confirmation; a waiting one says so to an
        // earlier version, which then does not take it for unread mail.
        QCOMPARE(next.store.at(second)[slot::Kakuninbi], std::string_view(texts().midoku));
        QCOMPARE(next.store.at(third)[slot::Kakuninbi], std::string_view(WaitingText()));
        QCOMPARE(next.store.at(third)[slot::Spare8], std::string_view(jp("宛先エラー")));
        QCOMPARE(outbox.Waiting(), std::vector<int>{RowTitled(next.store, "first")});
        // And after a save, from Master.dat alone.
        std::string msg;
        QVERIFY(next.store.SaveMaster(msg));
        Restarted saved(dir_);
        QCOMPARE(Outbox(saved.store).Waiting(), std::vector<int>{RowTitled(saved.store, "first")});
    }

    // The start removes copies no message names any more: one a kill cut
    // short, one of a message deleted; a waiting one's and a draft's stay.
    void theStartRemovesOnlyUnheldCopies() {
        const std::string att = file("f", "a.bin", "abc");
        MasterStore store(dir_);
        Outbox outbox(store);
        std::string msg;
        QVERIFY(outbox.Queue(Outgoing("2027/01/04 10:00:01", "waits"), {att}, msg));
        QVERIFY(outbox.Queue(Outgoing("2027/01/04 10:00:02", "to draft"), {att}, msg));
        QVERIFY(outbox.Queue(Outgoing("2027/01/04 10:00:03", "deleted"), {att}, msg));
        QVERIFY(store.ChangeSlot(1, slot::Folder, Folder(kDraft)));
        QVERIFY(store.ChangeSlot(2, slot::Folder, Folder(kDeleted)));
        const QString cut = QString::fromStdString(outbox.folder()) + "/.new-0123456789abcdef/0";
        QVERIFY(QDir().mkpath(cut));
        QCOMPARE(outbox.RemoveUnheld(), 2);
        QVERIFY(!QFileInfo::exists(cut));
        QCOMPARE(outbox.files(store.at(0)).size(), size_t(1));
        QCOMPARE(outbox.files(store.at(1)).size(), size_t(1));
        QCOMPARE(outbox.files(store.at(2)).size(), size_t(0));
    }

    // Shown under the root, where a received message is stamped as read, a
    // waiting message stays waiting (stamped, it would move to 既読 and never
    // be sent).
    void shownItStaysWaiting() {
        RecordingView view;
        MasterStore store(dir_);
        store.setView(&view);
        int confirmations = 0;
        store.setFeedbackSender([&confirmations](int) {
            ++confirmations;
            return std::string();
        });
        Outbox outbox(store);
        std::string msg;
        QVERIFY(outbox.Queue(Outgoing("2027/01/04 10:00:01", "shown"), {}, msg));
        QVERIFY(!store.SetKakuninbi(0));
        QCOMPARE(store.folderOf(0), int(kOutbox));
        QCOMPARE(confirmations, 0);
        QCOMPARE(outbox.Waiting(), std::vector<int>{0});
    }

    // Opened to be changed and queued again unchanged, a message takes its
    // files from its own folder (the copies, not the files they came from).
    void queuedAgainFromItsOwnCopies() {
        const std::string att = file("g", "a.bin", "original");
        MasterStore store(dir_);
        Outbox outbox(store);
        std::string msg;
        const TArMastData rec = Outgoing("2027/01/04 10:00:01", "again");
        QVERIFY(outbox.Queue(rec, {att}, msg));
        QVERIFY(QFile::remove(QString::fromStdString(att)));
        const std::vector<std::string> copies = outbox.files(store.at(0));
        QVERIFY(store.ChangeSlot(0, slot::Folder, Folder(kDraft)));
        QVERIFY2(outbox.Queue(rec, copies, msg), msg.c_str());
        const std::vector<std::string> now = outbox.files(store.at(1));
        QCOMPARE(now.size(), size_t(1));
        QCOMPARE(ReadAll(QString::fromStdString(now[0])), QByteArray("original"));
    }
};

QTEST_GUILESS_MAIN(TstOutbox)
#include "tst_outbox.moc"
