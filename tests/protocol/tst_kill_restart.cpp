// Kills the client with SIGKILL at random moments of a fetch with GETDEL (the
// request, the answer arriving, the journal write, the save) and of a send.
// After a killed fetch the next start runs, its fetch to the end: then every
// copy in the member's mailbox, answered or not, is held exactly once and
// Master.dat loads whole. A copy whose answer the kill lost before the
// journal had it comes again with that fetch, since the service answers a
// GETDEL copy once more before it lets it go. Every attachment of every held
// letter is then in ATTACH byte for byte: a kill during the downloads keeps
// the letter, and that second answer brings the files it did not get.
//
// In every fourth trial the client is killed twice in a row: at once after
// the GETDEL answer arrived, and again soon after the first answer of the
// next start's fetch. The service takes what one GETDEL handed over at the next
// GETDEL, so that fetch must have what the first answer held on the disk
// before its own GETDEL goes out.
//
// A send killed before its answer arrived cannot know the service accepted
// it; only an accepted send whose answer arrived must be in 送信箱.
//
// What the user does to stored letters (read, move, edit, trash, delete for
// good, save a draft) is killed the same way: after the next start every
// change that had returned is there, and every copy the service holds as
// confirmed is stamped in the store, so it is never confirmed twice.
//
// Moves into the archive by year and back are killed the same way: after the
// next start each letter is in exactly one place, the table or one year.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <random>
#include <set>

#include "Database.h"
#include "KillChild.h"
#include "attachfiles/AttachIndex.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "service/ServiceFixture.h"
#include "store/ArchiveStore.h"
#include "store/MasterStore.h"

using namespace vmtest;
namespace slot = vm::slot;

namespace {

// Fixed seeds: the same kill moments on every run.
constexpr unsigned kFetchSeeds[] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                    37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,
                                    50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60};
constexpr unsigned kSendSeeds[] = {101, 102, 103, 104, 105, 106, 107, 108,
                                   109, 110, 111, 112, 113, 114, 115, 116};
// Kinds of change in the order they run (erase needs what trash left), each
// killed with these seeds.
const char* const kChangeKinds[] = {"read", "move", "edit", "trash", "erase", "draft"};
constexpr unsigned kChangeSeeds[] = {201, 202, 203};
// Kills aimed after each write of an archive move, with seeds 301 on.
constexpr unsigned kArchiveTrials = 6;
// Records in Master.dat before the first trial, so a save and a load take a
// while and get killed too.
constexpr int kOldRecords = 4000;

}  // namespace

class KillRestartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceWorld> world_;
    QTemporaryDir startDir_;
    std::vector<int> attachmentSizes_;
    vm::service::Site demo_;
    std::string failure_;  // why the last post or fresh start failed

    std::string dir() const { return startDir_.path().toStdString(); }

    // A fresh start as the main window makes it: the table and the records
    // of hanako's letters (by ToNo) and taro's sent ones (by Title). Every
    // line of Master.dat must load: false when the table cannot be read or
    // lost old records; the caller checks it. `letters` (if given) receives
    // hanako's letters, `drafts` (if given) how many drafts each title has.
    [[nodiscard]] bool freshStart(std::map<std::string, int>& toNos,
                                  std::map<std::string, int>& sentTitles,
                                  std::vector<vm::TArMastData>* letters = nullptr,
                                  std::map<std::string, int>* drafts = nullptr) {
        vm::MasterStore store(dir());
        std::string msg;
        failure_ = "table unreadable or short";
        if (!store.ReadMaster(msg) || store.readFailed()) return false;
        store.RecoverJournal(msg);
        int old = 0;
        for (int row = 0; row < store.MasterCount(); ++row) {
            const vm::RecordView r = store.at(row);
            if (r[slot::FromDate].rfind("old ", 0) == 0) ++old;
            if (r[slot::FromName] == "hanako") {
                ++toNos[std::string(r[slot::ToNo])];
                if (letters) letters->emplace_back(r);
            }
            if (r[slot::Folder] == vm::texts().folderNames[3])
                ++sentTitles[std::string(r[slot::Title])];
            if (drafts && r[slot::Folder] == vm::texts().folderNames[vm::kDraft])
                ++(*drafts)[std::string(r[slot::Title])];
        }
        return old == kOldRecords;
    }

    // The content of file N: its size in attachmentSizes_, one letter for
    // each N, so a file given to the wrong name is found out.
    QByteArray fileBytes(int number) const {
        return QByteArray(attachmentSizes_[static_cast<size_t>(number)], char('a' + number % 26));
    }
    static int FileNumber(const QString& name) {
        static const QRegularExpression re("^f(\\d+)");
        const auto m = re.match(name);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // Letters from hanako to taro; about one in three carries one or two
    // files "f<N>.bin" of fileBytes(N). False at the first letter the
    // service refuses; the caller checks it. Under `title` each has a date
    // of its own (a read confirmation names its letter by the date).
    [[nodiscard]] bool post(int n, std::mt19937& rng, const std::string& title = "letter") {
        std::uniform_int_distribution<int> size(200, 20000), fileSize(20000, 300000), dice(0, 5);
        for (int i = 0; i < n; ++i) {
            char date[32];
            std::snprintf(date, sizeof date, "2026/04/01 10:%02d:%02d", i / 60 % 60, i % 60);
            const Fields fields =
                SendFields(demo_, "hanako", "hanako-pw", "taro%demo",
                           title == "letter" ? "2026/03/01 10:00:00" : date, title,
                           std::string(static_cast<size_t>(size(rng)), 'x'));
            Fields files;
            for (int f = dice(rng) - 3; f > 0; --f) {
                const int number = static_cast<int>(attachmentSizes_.size());
                const int bytes = fileSize(rng);
                attachmentSizes_.push_back(bytes);
                files.push_back({"C:\\files\\f" + std::to_string(number) + ".bin",
                                 fileBytes(number).toStdString()});
            }
            Reply r = files.empty() ? PostForm(world_->port(), "WbMessage.exe?", fields)
                                    : PostMultipart(world_->port(), fields, files);
            failure_ = r.content.toStdString();
            if (!r.ok()) return false;
        }
        return true;
    }

    // Every file in ATTACH is whole: a download killed halfway leaves no
    // file under a visible name. Returns the files found.
    int attachmentsAreWhole(unsigned seed) {
        const QDir attach(startDir_.path() + "/ATTACH");
        int files = 0;
        for (const QFileInfo& info : attach.entryInfoList(QDir::Files)) {
            const int number = FileNumber(info.fileName());
            const bool known = number >= 0 && number < static_cast<int>(attachmentSizes_.size());
            QFile file(info.filePath());
            const bool whole =
                known && file.open(QIODevice::ReadOnly) && file.readAll() == fileBytes(number);
            if (!whole) {
                QTest::qFail(qPrintable(QString("seed %1: %2 is not a whole attachment")
                                            .arg(seed)
                                            .arg(info.fileName())),
                             __FILE__, __LINE__);
                return files;
            }
            ++files;
        }
        return files;
    }

    // Every attachment of every letter in `letters` is found as the
    // attachment window finds it, byte for byte; and no temporary file of a
    // killed download is left. Returns the attachments missing, and counts
    // the attachments in `total`.
    int missingAttachments(unsigned seed, const std::vector<vm::TArMastData>& letters, int& total) {
        const std::string folder = dir() + "/ATTACH";
        const vm::AttachIndex index(folder);
        int missing = 0;
        QString first;
        for (const vm::TArMastData& r : letters) {
            std::string names(r[slot::Tenpu]);
            while (!names.empty()) {
                std::string name;
                vm::GetToken(",", names, name);
                if (name.empty()) continue;
                ++total;
                const int number = FileNumber(QString::fromStdString(name));
                QFile file(QString::fromStdString(
                    index.find(std::string(r[slot::ToUser]), std::string(r[slot::ToNo]), name)));
                const bool same =
                    number >= 0 && number < static_cast<int>(attachmentSizes_.size()) &&
                    file.open(QIODevice::ReadOnly) && file.readAll() == fileBytes(number);
                if (same) continue;
                ++missing;
                if (first.isEmpty())
                    first = QString("%1 of copy %2")
                                .arg(name.c_str(), std::string(r[slot::ToNo]).c_str());
            }
        }
        if (missing > 0)
            qWarning("seed %u: %d of %d attachments missing or not whole, first %s", seed, missing,
                     total, qPrintable(first));
        const QStringList left = QDir(QString::fromStdString(folder))
                                     .entryList({".download-*"}, QDir::Files | QDir::Hidden);
        if (!left.isEmpty())
            QTest::qFail(qPrintable(QString("seed %1: %2 left").arg(seed).arg(left.join(' '))),
                         __FILE__, __LINE__);
        return missing;
    }

    // Copies in taro's mailbox: all of them, or those a GETDEL has answered.
    std::set<std::string> copies(bool answeredOnly = false) {
        return Query(world_->dataDir(),
                     answeredOnly
                         ? "SELECT d.to_no FROM deliveries d JOIN members m ON m.id = d.member_id "
                           "WHERE CAST(m.nick AS TEXT) = 'taro' "
                           "AND (d.taken_at IS NOT NULL OR d.handed_at IS NOT NULL)"
                         : "SELECT d.to_no FROM deliveries d JOIN members m ON m.id = d.member_id "
                           "WHERE CAST(m.nick AS TEXT) = 'taro'");
    }

    // The service may still be answering the request of a client just killed;
    // the next start's fetch comes after it.
    void settle() {
        std::set<std::string> last = copies(true);
        for (int i = 0; i < 100; ++i) {
            QThread::msleep(20);
            std::set<std::string> now = copies(true);
            if (now == last) break;
            last = std::move(now);
        }
    }

  private slots:
    void initTestCase() {
        QVERIFY(startDir_.isValid());
        world_ = std::make_unique<ServiceWorld>();
        demo_ = world_->addSite("demo");
        world_->addMember(demo_, "taro", "taro-pw");
        world_->addMember(demo_, "hanako", "hanako-pw");
        vm::MasterStore store(dir());
        vm::TArMastData old;
        for (int i = slot::First; i <= slot::Last; ++i) old.set(i, std::string(60, 'o'));
        old.set(slot::Folder, vm::texts().folderNames[2]);
        for (int i = 0; i < kOldRecords; ++i) {
            old.set(slot::FromDate, "old " + std::to_string(i));
            QVERIFY(store.AddMaster(old));
        }
        std::string msg;
        QVERIFY(store.SaveMaster(msg));
    }

    void fetchKilledAnywhereLosesNothing() {
        const QStringList fetchArgs = {"fetch", startDir_.path(),
                                       QString::fromStdString(world_->host())};
        // One undisturbed run sets the span the kills fall in.
        std::mt19937 first(1);
        QVERIFY2(post(10, first), failure_.c_str());
        QElapsedTimer t;
        t.start();
        QVERIFY(RunChild(fetchArgs, -1).finished);
        const qint64 spanUs = t.nsecsElapsed() / 1000 + 1;
        // And one the time from the answer to the end: the journal and the save.
        QVERIFY2(post(10, first), failure_.c_str());
        qint64 tailUs = 0;
        QVERIFY(RunChild(fetchArgs, -1, {"GETDEL\n"}, &tailUs).finished);
        int killed = 0, answered = 0, cameAgain = 0, files = 0, attachments = 0, twice = 0;
        for (unsigned seed : kFetchSeeds) {
            std::mt19937 rng(seed);
            QVERIFY2(post(std::uniform_int_distribution<int>(1, 15)(rng), rng), failure_.c_str());
            // Every other kill falls after the answer arrived, where the
            // journal and the save run.
            const bool late = seed % 2 == 0;
            const bool killTwice = seed % 4 == 0;
            qint64 at =
                std::uniform_int_distribution<qint64>(0, late ? tailUs : spanUs * 6 / 5)(rng);
            // The first of two kills falls before the journal has the answer.
            if (killTwice) at = 0;
            const Run run =
                RunChild(fetchArgs, at, late ? QByteArrayList{"GETDEL\n"} : QByteArrayList{});
            killed += run.finished ? 0 : 1;
            answered += run.answered ? 1 : 0;
            settle();
            {
                // Answered by the service but not on the client's disk: the
                // kill came before the journal had them.
                std::map<std::string, int> held, sent;
                QVERIFY2(freshStart(held, sent), failure_.c_str());
                if (QTest::currentTestFailed()) return;
                for (const std::string& toNo : copies(true)) cameAgain += held.count(toNo) ? 0 : 1;
            }
            if (killTwice) {
                // The next start is killed too, soon after its fetch's first
                // answer, in half of these at once.
                qint64 again = std::uniform_int_distribution<qint64>(0, tailUs / 4)(rng);
                if (seed % 8 == 0) again = 0;
                twice += RunChild(fetchArgs, again, {"GET\n", "GETDEL\n"}).finished ? 0 : 1;
                settle();
            }
            // The next start, and its fetch, run to the end.
            QVERIFY2(RunChild(fetchArgs, -1).finished,
                     qPrintable(QString("seed %1: the next start failed").arg(seed)));
            std::map<std::string, int> held, sent;
            std::vector<vm::TArMastData> letters;
            QVERIFY2(freshStart(held, sent, &letters), failure_.c_str());
            if (QTest::currentTestFailed()) return;
            for (const auto& [toNo, n] : held)
                QVERIFY2(
                    n == 1,
                    qPrintable(
                        QString("seed %1: %2 held %3 times").arg(seed).arg(toNo.c_str()).arg(n)));
            for (const std::string& toNo : copies())
                QVERIFY2(held.count(toNo),
                         qPrintable(QString("seed %1: %2 lost").arg(seed).arg(toNo.c_str())));
            files = attachmentsAreWhole(seed);
            if (QTest::currentTestFailed()) return;
            // A kill during the downloads keeps the letter (the journal); its
            // files come when the next fetch answers the copy again.
            attachments = 0;
            const int missing = missingAttachments(seed, letters, attachments);
            if (QTest::currentTestFailed()) return;
            QVERIFY2(missing == 0, qPrintable(QString("seed %1: %2 of %3 attachments missing")
                                                  .arg(seed)
                                                  .arg(missing)
                                                  .arg(attachments)));
        }
        qInfo(
            "fetch: %d trials, %d killed, %d after the fetch returned, %d copies answered "
            "before the kill but not on the disk, answered again at the next start; "
            "%d next starts killed as well; "
            "%d files in ATTACH, every one of the %d attachments of the held letters present; "
            "%d attachment files posted",
            int(std::size(kFetchSeeds)), killed, answered, cameAgain, twice, files, attachments,
            int(attachmentSizes_.size()));
        // Most runs are killed; how many depends on the machine's load.
        QVERIFY(killed > 0);
    }

    void sendKilledAnywhereKeepsWhatWasAccepted() {
        const QString host = QString::fromStdString(world_->host());
        QElapsedTimer t;
        t.start();
        QVERIFY(RunChild({"send", startDir_.path(), host, "calibrate"}, -1).finished);
        const qint64 spanUs = t.nsecsElapsed() / 1000 + 1;
        int killed = 0, inFlight = 0;
        for (unsigned seed : kSendSeeds) {
            std::mt19937 rng(seed);
            const std::string title = "send " + std::to_string(seed);
            const qint64 at = std::uniform_int_distribution<qint64>(0, spanUs * 6 / 5)(rng);
            const Run run =
                RunChild({"send", startDir_.path(), host, QString::fromStdString(title)}, at);
            killed += run.finished ? 0 : 1;
            std::map<std::string, int> held, sent;
            QVERIFY2(freshStart(held, sent), failure_.c_str());
            const bool accepted =
                Query(world_->dataDir(), "SELECT title FROM letters").count(title);
            const int copies = sent.count(title) ? sent[title] : 0;
            QVERIFY2(copies <= 1,
                     qPrintable(QString("seed %1: sent %2 times").arg(seed).arg(copies)));
            if (accepted && copies == 0) {
                QVERIFY2(!run.answered, qPrintable(QString("seed %1: accepted, lost").arg(seed)));
                ++inFlight;
            }
        }
        qInfo("send: %d trials, %d killed, %d accepted with the answer not yet arrived",
              int(std::size(kSendSeeds)), killed, inFlight);
        QVERIFY(killed > 0);
    }

    void changesKilledAnywhereLoseNothing() {
        const QString host = QString::fromStdString(world_->host());
        // Letters of its own to change, whatever ran before: enough for
        // every run of each kind (up to four changes a run).
        std::mt19937 first(2);
        QVERIFY2(post(30, first, "change"), failure_.c_str());
        QVERIFY(RunChild({"fetch", startDir_.path(), host}, -1).finished);
        std::map<std::string, int> confirmations;  // CONFIRM lines per copy, over every run
        const auto count = [&](const Run& run) {
            for (const QByteArray& line : run.out.split('\n'))
                if (line.startsWith("CONFIRM ")) ++confirmations[line.mid(8).toStdString()];
        };
        int killed = 0, done = 0;
        for (const char* kind : kChangeKinds) {
            // One undisturbed run sets the span, from the sign-in on, the
            // kills fall in.
            qint64 tailUs = 0;
            const Run calibrate = RunChild({"change", kind, startDir_.path(), host, "calibrate"},
                                           -1, {"CHECK\n"}, &tailUs);
            QVERIFY2(calibrate.finished, kind);
            count(calibrate);
            for (unsigned seed : kChangeSeeds) {
                std::mt19937 rng(seed);
                const QString title = QString("draft %1").arg(seed);
                const qint64 at = std::uniform_int_distribution<qint64>(0, tailUs * 6 / 5)(rng);
                const Run run =
                    RunChild({"change", kind, startDir_.path(), host, title}, at, {"CHECK\n"});
                count(run);
                killed += run.finished ? 0 : 1;
                settle();
                std::map<std::string, int> held, sent, drafts;
                std::vector<vm::TArMastData> letters;
                QVERIFY2(freshStart(held, sent, &letters, &drafts), failure_.c_str());
                std::map<std::string, vm::TArMastData> byToNo;
                for (const vm::TArMastData& r : letters) byToNo[std::string(r[slot::ToNo])] = r;
                // Every change that had returned before the kill is there.
                for (const QByteArray& line : run.out.split('\n')) {
                    if (!line.startsWith("DONE ")) continue;
                    ++done;
                    const std::string id = line.mid(5).toStdString();
                    const QString what = QString("%1 seed %2: %3 of %4 lost")
                                             .arg(kind)
                                             .arg(seed)
                                             .arg(kind, id.c_str());
                    if (std::strcmp(kind, "draft") == 0) {
                        QVERIFY2(drafts[id] == 1, qPrintable(what));
                        continue;
                    }
                    const auto it = byToNo.find(id);
                    if (std::strcmp(kind, "erase") == 0) {
                        QVERIFY2(it == byToNo.end(), qPrintable(what));
                        continue;
                    }
                    QVERIFY2(it != byToNo.end(), qPrintable(what));
                    const vm::TArMastData& r = it->second;
                    const auto& folders = vm::texts().folderNames;
                    const bool kept =
                        std::strcmp(kind, "read") == 0 ? r[slot::Kakuninbi] != vm::texts().midoku
                        : std::strcmp(kind, "move") == 0
                            ? r[slot::Folder] == folders[vm::kImportant]
                        : std::strcmp(kind, "edit") == 0 ? r[slot::Honbun] == "edited " + id
                                                         : r[slot::Folder] == folders[vm::kDeleted];
                    QVERIFY2(kept, qPrintable(what));
                }
                // A copy the service holds as confirmed is stamped in the
                // store: showing it again sends nothing.
                for (const std::string& toNo :
                     Query(world_->dataDir(),
                           "SELECT d.to_no FROM deliveries d JOIN members m ON m.id = d.member_id "
                           "WHERE CAST(m.nick AS TEXT) = 'taro' AND d.read_at IS NOT NULL")) {
                    // (The letters of the other trials share one date.)
                    const auto it = byToNo.find(toNo);
                    if (it == byToNo.end()) continue;  // deleted for good since
                    QVERIFY2(it->second[slot::Kakuninbi] != vm::texts().midoku,
                             qPrintable(QString("seed %1: %2 confirmed, unread again")
                                            .arg(seed)
                                            .arg(toNo.c_str())));
                }
                // The next start makes the same kind of change to the end.
                const Run next =
                    RunChild({"change", kind, startDir_.path(), host, title + "+"}, -1);
                QVERIFY2(
                    next.finished,
                    qPrintable(QString("%1 seed %2: the next start failed").arg(kind).arg(seed)));
                count(next);
            }
        }
        for (const auto& [toNo, n] : confirmations)
            QVERIFY2(n == 1, qPrintable(QString("%1 confirmed %2 times").arg(toNo.c_str()).arg(n)));
        qInfo(
            "change: %d trials, %d killed, %d changes returned before the kill and kept, "
            "%d copies confirmed once each",
            int(std::size(kChangeKinds) * std::size(kChangeSeeds)), killed, done,
            int(confirmations.size()));
        QVERIFY(killed > 0);
    }

    void archiveKilledAnywhereKeepsEachLetterOnce() {
        const QString host = QString::fromStdString(world_->host());
        std::mt19937 first(3);
        QVERIFY2(post(30, first, "archive"), failure_.c_str());
        QVERIFY(RunChild({"fetch", startDir_.path(), host}, -1).finished);
        // Where each letter titled "archive" is after a start: its ToNo with
        // the places holding it ("table", a year).
        const auto places = [&] {
            std::map<std::string, std::vector<std::string>> at;
            vm::MasterStore store(dir());
            std::string msg;
            if (!store.ReadMaster(msg) || store.readFailed()) return at;
            store.RecoverJournal(msg);
            vm::ArchiveStore archive(store, dir());
            if (!archive.Reconcile(msg)) return at;
            const auto file = [&](const vm::MasterStore& s, const std::string& place) {
                for (int row = 0; row < s.MasterCount(); ++row)
                    if (!s.isErased(row) && s.at(row)[slot::Title] == "archive")
                        at[std::string(s.at(row)[slot::ToNo])].push_back(place);
            };
            file(store, "table");
            for (int year : archive.Years())
                if (const vm::MasterStore* y = archive.Year(year, msg))
                    file(*y, std::to_string(year));
            return at;
        };
        const size_t letters = places().size();
        QCOMPARE(letters, size_t(30));
        QVERIFY(RunChild({"change", "archive", startDir_.path(), host}, -1).finished);
        int killed = 0, moves = 0, trials = 0;
        // Each kill is aimed a little after one write of a move, in or back.
        for (const char* step : {"STEP IN 1\n", "STEP IN 2\n", "STEP IN 3\n", "STEP OUT 1\n",
                                 "STEP OUT 2\n", "STEP OUT 3\n"}) {
            for (unsigned seed = 301; seed < 301 + kArchiveTrials; ++seed, ++trials) {
                std::mt19937 rng(seed);
                const qint64 at = std::uniform_int_distribution<qint64>(0, 3000)(rng);
                const Run run = RunChild({"change", "archive", startDir_.path(), host}, at, {step});
                killed += run.finished ? 0 : 1;
                moves += int(run.out.count("DONE "));
                const QString trial = QString("%1 +%2 us").arg(QByteArray(step).trimmed()).arg(at);
                const auto now = places();
                QVERIFY2(now.size() == letters,
                         qPrintable(trial + QString(": %1 letters").arg(now.size())));
                for (const auto& [toNo, where] : now)
                    QVERIFY2(where.size() == 1,
                             qPrintable(
                                 trial +
                                 QString(": %1 in %2 places").arg(toNo.c_str()).arg(where.size())));
                std::map<std::string, int> held, sent;
                QVERIFY2(freshStart(held, sent), failure_.c_str());  // Master.dat loads whole
            }
        }
        qInfo("archive: %d trials, %d killed, %d moves returned before the kill", trials, killed,
              moves);
        QVERIFY(killed > 0);
    }
};

QTEST_GUILESS_MAIN(KillRestartTest)
#include "tst_kill_restart.moc"
