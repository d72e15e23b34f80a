// Fetching from a real velmora-service over loopback through the real
// transport: every message sent arrives as one record whatever its columns
// hold, and a delivery is stored once however often it is fetched.
#include <QtTest>
#include <numeric>

#include "service/ServiceFixture.h"
#include "store/ArchiveStore.h"
#include "support/EndOfTest.h"
#include "support/ServiceAccount.h"

using namespace vmtest;
namespace slot = vm::slot;

namespace {

// Letters that use this time cannot be told apart by when they were sent, so a store that
// recognised a repeat by sender and second alone would drop some of them.
const std::string kSecond = "2026/03/01 10:00:00";

// The nickname hanako exists on both sites with a different password on each, so a test can send
// from two accounts that share a name and differ only in site. Each call builds a new world, so no
// letters carry over from one test to another.
std::unique_ptr<ServiceWorld> DemoWorld() {
    auto w = std::make_unique<ServiceWorld>();
    const vm::service::Site demo = w->addSite("demo");
    const vm::service::Site other = w->addSite("other");
    w->addMember(demo, "taro", "taro-pw");
    w->addMember(demo, "hanako", "hanako-pw");
    w->addMember(other, "hanako", "other-pw");
    return w;
}

}  // namespace

// Each test posts letters over HTTP to the service in its own ServiceWorld, signs a ServiceAccount
// in as taro, fetches, and then compares the status text and the rows of the account's store with
// what was sent. Restarts in mid-test replace the client side only. The service keeps running, so
// what it remembers of earlier deliveries meets a client that has just reloaded its files.
class FetchDeliveryTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this after each test function and each data row, when the locals of the test,
    // its world and its account are already destroyed.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void lineBreaksStayInTheirColumn() {
        auto w = DemoWorld();
        const vm::service::Site demo = w->site("demo");
        // Title and body as sent; both come back with CR LF breaks.
        const std::vector<std::pair<std::string, std::string>> sent = {
            {"lone\nLF", "body\nwith\nLF"},
            {"lone\rCR", "body\rwith\rCR"},
            {"CR\r\nLF", "body\r\nwith\r\nCR LF"},
        };
        // Row i is what sent[i] must turn into. A lone LF or a lone CR becomes CR LF, while a CR
        // LF pair already there stays one break and is not doubled: "lone\nLF" arrives as
        // "lone\r\nLF", but "CR\r\nLF" is unchanged.
        const std::vector<std::pair<QByteArray, QByteArray>> arrived = {
            {"lone\r\nLF", "body\r\nwith\r\nLF"},
            {"lone\r\nCR", "body\r\nwith\r\nCR"},
            {"CR\r\nLF", "body\r\nwith\r\nCR LF"},
        };
        for (size_t i = 0; i < sent.size(); ++i) {
            // The index is pasted on as the last digit of the seconds, giving 10:00:00 to
            // 10:00:02. This form holds for ten letters at most; an eleventh would make a
            // three-digit second.
            Reply r = PostForm(w->port(), "WbMessage.exe?",
                               SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                          "2026/03/01 10:00:0" + std::to_string(i), sent[i].first,
                                          sent[i].second));
            QVERIFY2(r.ok(), r.content.constData());
        }
        ServiceAccount c;
        QVERIFY2(c.signIn(w->host(), "taro", "taro-pw"), c.message.c_str());
        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージ : 3 件")));
        QCOMPARE(c.store->MasterCount(), 3);
        // Row order must equal sending order, since arrived is indexed by row. A break taken for
        // the end of a record would change the count or shift the later columns, so the sender
        // columns are checked too.
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(c.slotOf(row, slot::Title), arrived[row].first);
            QCOMPARE(c.slotOf(row, slot::Honbun), arrived[row].second);
            QCOMPARE(c.slotOf(row, slot::FromName), QByteArray("hanako"));
            QCOMPARE(c.slotOf(row, slot::FromSite), QByteArray("demo"));
            // A fetched letter carries the unread mark here, in the column that holds a date once
            // the letter is read.
            QCOMPARE(c.slotOf(row, slot::Kakuninbi), B(sj("(未読)")));
        }
    }

    void deliveriesOfOneSecondAreAllKept_data() {
        QTest::addColumn<bool>("nokosu");
        QTest::newRow("kept on the site: fetched again, added once") << true;
        QTest::newRow("removed from the site") << false;
    }
    void deliveriesOfOneSecondAreAllKept() {
        QFETCH(bool, nokosu);
        auto w = DemoWorld();
        const vm::service::Site demo = w->site("demo");
        const vm::service::Site other = w->site("other");
        // Four letters from hanako%demo and one from hanako%other, all sent
        // in the same second.
        for (int i = 1; i <= 4; ++i) {
            Reply r = PostForm(w->port(), "WbMessage.exe?",
                               SendFields(demo, "hanako", "hanako-pw", "taro%demo", kSecond,
                                          "letter " + std::to_string(i)));
            QVERIFY2(r.ok(), r.content.constData());
        }
        // Same nickname, recipient and second as the four before it, but from the other site.
        Reply r = PostForm(w->port(), "WbMessage.exe?",
                           SendFields(other, "hanako", "other-pw", "taro%demo", kSecond, "fifth"));
        QVERIFY2(r.ok(), r.content.constData());

        ServiceAccount c;
        c.conn.nokosu = nokosu;
        QVERIFY2(c.signIn(w->host(), "taro", "taro-pw"), c.message.c_str());
        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージ : 5 件")));
        QCOMPARE(c.store->MasterCount(), 5);
        QList<QByteArray> titles;
        // Titles are collected first and compared as one list, so a lost, doubled or reordered
        // letter shows in a single failure.
        for (int row = 0; row < 5; ++row) titles << c.slotOf(row, slot::Title);
        QCOMPARE(titles,
                 (QList<QByteArray>{"letter 1", "letter 2", "letter 3", "letter 4", "fifth"}));
        QCOMPARE(c.slotOf(4, slot::FromSite), QByteArray("other"));

        // Both data rows must end the same way here: whether or not the letters were left on the
        // site, a second fetch reports nothing new and the table stays at five.
        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージなし")));
        QCOMPARE(c.store->MasterCount(), 5);

        // The next start knows them from Master.dat.
        std::string msg;
        QVERIFY(c.store->SaveMaster(msg));
        c.restart();
        QCOMPARE(c.store->MasterCount(), 5);
        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージなし")));
        QCOMPARE(c.store->MasterCount(), 5);
    }

    // Steps: "send" posts one letter from hanako; "fetch N" runs a fetch cycle
    // with GETDEL expecting N new messages (0: none); "lose" drops what the
    // client received since its last save, as a kill before its journal was
    // on the disk does, and starts afresh; "delete" deletes every record
    // twice, which empties it for good; "save" saves and starts afresh, "kill"
    // starts afresh without saving (both take the journal back, as a start does).
    void answeredCopyComesOnceMore_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("held");  // records with a message at the end
        QTest::newRow("kept answer: the next fetch adds nothing")
            << QStringList{"send", "send", "fetch 2", "fetch 0", "fetch 0"} << 2;
        QTest::newRow("lost answer: the next fetch brings it again")
            << QStringList{"send", "send", "fetch 2", "lose", "fetch 2", "fetch 0"} << 2;
        // The first letter is lost with the journal, so the second "fetch 2" must bring it again
        // together with the new one: one repeated plus one new.
        QTest::newRow("lost answer with a new letter behind it")
            << QStringList{"send", "fetch 1", "lose", "send", "fetch 2", "fetch 0"} << 2;
        QTest::newRow("saved, then answered again: nothing new")
            << QStringList{"send", "fetch 1", "save", "fetch 0", "send", "fetch 1"} << 2;
        // The emptied record no longer counts as a message, so only the second letter is held. The
        // "fetch 0" after the delete shows that the first does not come back.
        QTest::newRow("deleted for good in between: stays deleted")
            << QStringList{"send", "fetch 1", "delete", "fetch 0", "send", "fetch 1"} << 1;
        QTest::newRow("deleted for good, saved and restarted: stays deleted")
            << QStringList{"send", "fetch 1", "delete", "save", "fetch 0", "send", "fetch 1"} << 1;
        QTest::newRow("deleted for good, killed and restarted: stays deleted")
            << QStringList{"send", "fetch 1", "delete", "kill", "fetch 0", "send", "fetch 1"} << 1;
        // "archive" marks every letter in the table as read and moves it to the archive. The final
        // count covers the table and the archive years, so the result is 2: one archived letter
        // and one fetched later.
        QTest::newRow("archived in between: known, not added again")
            << QStringList{"send", "fetch 1", "archive", "fetch 0", "send", "fetch 1"} << 2;
        QTest::newRow("archived, killed and restarted: known")
            << QStringList{"send", "fetch 1", "archive", "kill", "fetch 0", "send", "fetch 1"} << 2;
    }
    void answeredCopyComesOnceMore() {
        QFETCH(QStringList, steps);
        QFETCH(int, held);
        auto w = DemoWorld();
        const vm::service::Site demo = w->site("demo");
        ServiceAccount c;
        c.conn.nokosu = false;
        QVERIFY2(c.signIn(w->host(), "taro", "taro-pw"), c.message.c_str());
        const std::string dir = c.dir.path().toStdString();
        // The archive works on *c.store, so it is dropped before each restart and built again on
        // the store that follows. Being declared after c, it is also destroyed first when a failed
        // check returns early.
        auto archive = std::make_unique<vm::ArchiveStore>(*c.store, dir);
        int sent = 0;
        std::string msg;
        for (const QString& step : steps) {
            if (step == "send") {
                Reply r =
                    PostForm(w->port(), "WbMessage.exe?",
                             SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                        "2026/03/01 10:00:0" + std::to_string(sent), "letter"));
                ++sent;
                QVERIFY2(r.ok(), r.content.constData());
            } else if (step.startsWith("fetch ")) {
                // "fetch " is six characters long, so mid(6) of "fetch 2" is "2". Zero needs its
                // own expected text, because the client then reports that there is nothing new
                // instead of a count of 0.
                const int n = step.mid(6).toInt();
                QCOMPARE(c.fetchOnce(),
                         n ? B(sj("新着メッセージ : ") + std::to_string(n) + sj(" 件"))
                           : B(sj("新着メッセージなし")));
            } else if (step == "lose" || step == "save" || step == "kill") {
                // The three steps differ only in what is on the disk at the restart: "lose"
                // removes the journal, "save" writes the table, and "kill" leaves the files as
                // they are.
                if (step == "lose")
                    QVERIFY(QFile::remove(QString::fromStdString(c.store->journalPath())));
                else if (step == "save")
                    QVERIFY(c.store->SaveMaster(msg));
                archive.reset();
                c.restart();
                // The journal is taken back before the archive is built and reconciled, so that
                // the archive is compared with the recovered table and not with the last saved
                // one.
                c.store->RecoverJournal(msg);
                archive = std::make_unique<vm::ArchiveStore>(*c.store, dir);
                QVERIFY(archive->Reconcile(msg));
            } else if (step == "archive") {
                // Read first (unread letters stay in the table), then archived.
                std::vector<int> rows;
                for (int row = 0; row < c.store->MasterCount(); ++row) {
                    QVERIFY(c.store->ChangeSlot(row, slot::Kakuninbi, "2026/03/02 00:00:00"));
                    rows.push_back(row);
                }
                QCOMPARE(archive->Archive(rows).moved, c.store->MasterCount());
            } else if (step == "delete") {
                // Every record selected, as when the user selects all rows
                // of a folder and deletes them.
                std::vector<int> all(size_t(c.store->MasterCount()));
                std::iota(all.begin(), all.end(), 0);
                // Both passes use the same row numbers and expect the full count, so a deleted
                // record must keep its place in the table after the first pass.
                for (int pass = 0; pass < 2; ++pass)
                    QCOMPARE(c.store->SakujoMessage(all, msg).size(), all.size());
            }
        }
        int withMessage = 0;
        const auto tally = [&](const vm::MasterStore& s) {
            // A record emptied by "delete" still takes up a row but has no FromDate, so it adds 0.
            for (int row = 0; row < s.MasterCount(); ++row)
                withMessage += s.at(row)[slot::FromDate].empty() ? 0 : 1;
        };
        tally(*c.store);
        for (int year : archive->Years()) tally(*archive->Year(year, msg));
        archive.reset();
        QCOMPARE(withMessage, held);
    }

    // A table near its limit takes its oldest letters into the archive
    // before a fetch would refuse one: every letter sent arrives, every old
    // one is in the table or its year, and a second start agrees.
    void fullTableArchivesInsteadOfRefusing() {
        auto w = DemoWorld();
        const vm::service::Site demo = w->site("demo");
        // Together the letters exceed the limit by 90 (150 new ones for 60 free places), so they
        // cannot all arrive unless old ones leave the table.
        constexpr int kOld = vm::MasterStore::kMaxRecords - 60, kSent = 150;
        ServiceAccount c;
        vm::TArMastData old;
        for (int s = slot::First + 1; s <= slot::Last; ++s) old.set(s, "o");
        // The old letters must count as read, with a read date and the matching folder, since
        // unread letters stay in the table and could not make room.
        old.set(slot::Folder, vm::texts().folderNames[vm::kRead]);
        old.set(slot::Kakuninbi, "2024/01/01 00:00:00");
        for (int i = 0; i < kOld; ++i) {
            // The date spreads the letters over years, 4000 to each, so archiving meets several of
            // them. For i = 4321 it is 2017/03/01 00:12:01. Dates repeat within a year (i = 0 and
            // i = 3600 agree), so ToNo is what makes each record distinct.
            char date[32];
            std::snprintf(date, sizeof date, "%04d/%02d/01 00:%02d:%02d", 2016 + i / 4000,
                          i / 300 % 12 + 1, i / 60 % 60, i % 60);
            old.set(slot::FromDate, date);
            old.set(slot::ToNo, "old" + std::to_string(i));
            QVERIFY(c.store->AddMaster(old));
        }
        std::string msg;
        QVERIFY(c.store->SaveMaster(msg));
        c.restart();
        const std::string dir = c.dir.path().toStdString();
        // Nothing below asks for archiving. It has to happen inside fetchOnce, so the archive must
        // already exist on this store when the fetch runs.
        auto archive = std::make_unique<vm::ArchiveStore>(*c.store, dir);
        for (int i = 0; i < kSent; ++i) {
            Reply r = PostForm(w->port(), "WbMessage.exe?",
                               SendFields(demo, "hanako", "hanako-pw", "taro%demo", kSecond,
                                          "new " + std::to_string(i)));
            QVERIFY2(r.ok(), r.content.constData());
        }
        QVERIFY2(c.signIn(w->host(), "taro", "taro-pw"), c.message.c_str());
        QCOMPARE(c.fetchOnce(), B(sj("新着メッセージ : 150 件")));
        // Where every letter is, at this start and the next.
        const auto count = [&](int& olds, int& news) {
            olds = news = 0;
            const auto tally = [&](const vm::MasterStore& s) {
                for (int row = 0; row < s.MasterCount(); ++row) {
                    if (s.isErased(row)) continue;
                    olds += s.at(row)[slot::ToNo].starts_with("old");
                    news += s.at(row)[slot::Title].starts_with("new ");
                }
            };
            tally(*c.store);
            for (int year : archive->Years()) tally(*archive->Year(year, msg));
        };
        int olds = 0, news = 0;
        count(olds, news);
        QCOMPARE(news, kSent);
        QCOMPARE(olds, kOld);
        // The totals alone would not show where the letters are; this checks that the table itself
        // was brought down to the archive's own mark.
        QVERIFY(c.store->MasterCount() <= vm::ArchiveStore::kRoomDownTo);
        QVERIFY(c.store->SaveMaster(msg));
        archive.reset();
        c.restart();
        archive = std::make_unique<vm::ArchiveStore>(*c.store, dir);
        count(olds, news);
        QCOMPARE(news, kSent);
        QCOMPARE(olds, kOld);
        archive.reset();
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(FetchDeliveryTest)
#include "store/MasterTable.h"
#include "tst_fetch_delivery.moc"
