// Kills the client with SIGKILL at random moments while it queues three
// messages for later (送信待ち, as 後で送信 does) and flushes them, one to a
// member the service does not know; half the kills fall soon after the first
// answer, when the flush files it and the next send goes out. After the next
// start's flush has run to its end, every message whose queue had returned
// is delivered exactly once and is in 送信箱 once, and the one to nobody is
// back in 送信待ち with the service's reason: no message lost, none sent twice.
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <random>

#include "KillChild.h"
#include "core/Cp932.h"
#include "service/ServiceFixture.h"
#include "store/MasterStore.h"
#include "store/MasterTable.h"

using namespace vmtest;
namespace slot = vm::slot;

namespace {

constexpr unsigned kOutboxSeeds[] = {401, 402, 403, 404, 405, 406, 407, 408,
                                     409, 410, 411, 412, 413, 414, 415, 416};

}  // namespace

class KillOutboxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceWorld> world_;
    QTemporaryDir startDir_;

  private slots:
    void initTestCase() {
        QVERIFY(startDir_.isValid());
        world_ = std::make_unique<ServiceWorld>();
        const vm::service::Site demo = world_->addSite("demo");
        world_->addMember(demo, "taro", "taro-pw");
        world_->addMember(demo, "hanako", "hanako-pw");
    }

    void outboxKilledAnywhereSendsEachOnce() {
        const QString host = QString::fromStdString(world_->host());
        const auto args = [&](const std::vector<std::string>& titles) {
            QStringList a = {"outbox", startDir_.path(), host};
            for (const std::string& t : titles) a << QString::fromStdString(t);
            return a;
        };
        QElapsedTimer t;
        t.start();
        QVERIFY(RunChild(args({"ob calibrate"}), -1).finished);
        const qint64 spanUs = t.nsecsElapsed() / 1000 + 1;
        int killed = 0;
        for (unsigned seed : kOutboxSeeds) {
            std::mt19937 rng(seed);
            const std::string s = std::to_string(seed);
            const std::vector<std::string> titles = {"ob " + s + " 1", "ob " + s + " 2",
                                                     "nobody " + s};
            // Half the kills fall anywhere, half soon after the first answer.
            const bool afterAnswer = seed % 2 == 0;
            const qint64 at = std::uniform_int_distribution<qint64>(
                0, afterAnswer ? spanUs / 3 : spanUs * 6 / 5)(rng);
            const Run run = RunChild(args(titles), at,
                                     afterAnswer ? QByteArrayList{"SENDWIN\n"} : QByteArrayList{});
            killed += run.finished ? 0 : 1;
            QVERIFY2(RunChild(args({}), -1).finished,
                     qPrintable(QString("seed %1: the next flush did not end").arg(seed)));
            std::map<std::string, int> sent;
            std::map<std::string, int> delivered, waiting;
            for (const std::string& d :
                 Query(world_->dataDir(),
                       "SELECT CAST(l.title AS TEXT) || '|' || d.to_no "
                       "FROM deliveries d JOIN letters l ON l.id = d.letter_id"))
                ++delivered[d.substr(0, d.find('|'))];
            // A fresh start as the main window makes it.
            vm::MasterStore store(startDir_.path().toStdString());
            std::string msg;
            QVERIFY(store.ReadMaster(msg) && !store.readFailed());
            store.RecoverJournal(msg);
            std::map<std::string, QString> states;  // for the failure messages
            for (int row = 0; row < store.MasterCount(); ++row) {
                const vm::RecordView r = store.at(row);
                if (store.folderOf(row) == vm::kOutbox && !r[slot::Spare8].empty())
                    ++waiting[std::string(r[slot::Title])];
                if (store.folderOf(row) == vm::kSent) ++sent[std::string(r[slot::Title])];
                states[std::string(r[slot::Title])] +=
                    QString(" [folder %1, %2]")
                        .arg(store.folderOf(row))
                        .arg(QString::fromStdString(vm::Cp932ToUtf8(std::string(r[slot::Spare8]))));
            }
            for (const std::string& title : titles) {
                const bool queued =
                    run.out.contains(QByteArray::fromStdString("QUEUED " + title + "\n"));
                const QString where =
                    QString("seed %1, %2%3: ").arg(seed).arg(title.c_str()).arg(states[title]);
                if (title.starts_with("nobody")) {
                    QVERIFY2(delivered[title] == 0, qPrintable(where + "delivered"));
                    // (Killed after its journal write, before it said so, it
                    // may be there too.)
                    QVERIFY2(waiting[title] == 1 || (!queued && waiting[title] == 0),
                             qPrintable(where + "not back in 送信待ち with its reason"));
                    continue;
                }
                QVERIFY2(delivered[title] <= 1, qPrintable(where + "delivered twice"));
                QVERIFY2(sent[title] <= 1, qPrintable(where + "twice in 送信箱"));
                if (!queued) continue;
                QVERIFY2(delivered[title] == 1, qPrintable(where + "queued, never delivered"));
                QVERIFY2(sent[title] == 1, qPrintable(where + "queued, not in 送信箱"));
            }
        }
        qInfo("outbox: %d trials, %d killed", int(std::size(kOutboxSeeds)), killed);
        QVERIFY(killed > 0);
    }

    // Killed right after the second answer of a flush of three (hanako,
    // nobody, hanako): the first went to 送信箱, the second was marked with
    // its reason or not yet, the third never went. The next start's flush
    // sends what is left: hanako has each of hers once.
    void killedBetweenTheSecondAndTheThirdSend() {
        const QString host = QString::fromStdString(world_->host());
        const QStringList titles = {"k1 first", "nobody k2", "k3 third"};
        const Run killed = RunChild(QStringList{"outbox", startDir_.path(), host} + titles, 0,
                                    {"SENDWIN\nSENDWIN\n"});
        QVERIFY(!killed.finished);
        QVERIFY(killed.out.contains("QUEUED k3 third\n"));
        QVERIFY(RunChild({"outbox", startDir_.path(), host}, -1).finished);
        std::map<std::string, int> delivered;
        for (const std::string& d : Query(world_->dataDir(),
                                          "SELECT CAST(l.title AS TEXT) || '|' || d.to_no "
                                          "FROM deliveries d JOIN letters l ON l.id = d.letter_id"))
            ++delivered[d.substr(0, d.find('|'))];
        QCOMPARE(delivered["k1 first"], 1);
        QCOMPARE(delivered["k3 third"], 1);
        QCOMPARE(delivered["nobody k2"], 0);
        vm::MasterStore store(startDir_.path().toStdString());
        std::string msg;
        QVERIFY(store.ReadMaster(msg));
        store.RecoverJournal(msg);
        std::map<std::string, std::string> where;  // title -> folder id and reason
        for (int row = 0; row < store.MasterCount(); ++row) {
            const vm::RecordView r = store.at(row);
            const std::string title(r[slot::Title]);
            if (title.starts_with("k") || title == "nobody k2")
                where[title] += std::to_string(store.folderOf(row)) +
                                (r[slot::Spare8].empty() ? "" : " refused");
        }
        QCOMPARE(where["k1 first"], std::to_string(vm::kSent));
        QCOMPARE(where["k3 third"], std::to_string(vm::kSent));
        QCOMPARE(where["nobody k2"], std::to_string(vm::kOutbox) + " refused");
    }
};

QTEST_GUILESS_MAIN(KillOutboxTest)
#include "tst_kill_outbox.moc"
