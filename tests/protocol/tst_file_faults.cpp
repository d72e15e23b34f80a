// The client's fetch in a process of its own (kill_client) against the
// service while its files fail it: a file-size limit stands for a full disk.
// Nothing the service answered may be lost, and the client says what failed.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

#include "attachfiles/AttachIndex.h"
#include "core/Texts.h"
#include "service/ServiceFixture.h"
#include "store/MasterStore.h"
#include "support/Bytes.h"

using namespace vmtest;
namespace slot = vm::slot;

namespace {

struct Output {
    int exitCode = -1;
    QByteArray out;
};

}  // namespace

class FileFaultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceWorld> world_;
    vm::service::Site demo_;

    Output client(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(KILL_CLIENT), args);
        Output o;
        if (!p.waitForStarted() || !p.waitForFinished(60000)) return o;
        o.out = p.readAllStandardOutput();
        o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return o;
    }
    QStringList fetch(const QTemporaryDir& dir, const char* mode, qint64 fileLimit = 0) const {
        QStringList args;
        if (fileLimit > 0) args << "--fsize" << QString::number(fileLimit);
        return args << mode << dir.path() << QString::fromStdString(world_->host());
    }
    // Letters from hanako to taro, titled title0..; with `file` of that many
    // bytes attached to each, named `fileName` or after the title. False when
    // the service refuses one.
    [[nodiscard]] bool post(int n, const std::string& title, int file = 0,
                            const std::string& fileName = {}) {
        for (int i = 0; i < n; ++i) {
            const Fields fields =
                SendFields(demo_, "hanako", "hanako-pw", "taro%demo", "2026/03/01 10:00:00",
                           title + std::to_string(i), "body");
            const Reply r =
                file == 0
                    ? PostForm(world_->port(), "WbMessage.exe?", fields)
                    : PostMultipart(
                          world_->port(), fields,
                          {{"C:\\files\\" +
                                (fileName.empty() ? title + std::to_string(i) + ".bin" : fileName),
                            std::string(static_cast<size_t>(file), 'f')}});
            if (!r.ok()) return false;
        }
        return true;
    }
    // Whether every letter held in `dir` has each of its attachments, whole
    // (`bytes` of 'f'), where the attachment window looks for it.
    static bool filesWhole(const QTemporaryDir& dir, int bytes, int& letters) {
        vm::MasterStore store(dir.path().toStdString());
        std::string msg;
        store.ReadMaster(msg);
        store.RecoverJournal(msg);
        const vm::AttachIndex index(dir.path().toStdString() + "/ATTACH");
        letters = 0;
        for (int row = 0; row < store.MasterCount(); ++row) {
            const vm::RecordView r = store.at(row);
            if (r[slot::FromName] != "hanako") continue;
            ++letters;
            QFile f(QString::fromStdString(index.find(std::string(r[slot::ToUser]),
                                                      std::string(r[slot::ToNo]),
                                                      std::string(r[slot::Tenpu]))));
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != QByteArray(bytes, 'f')) return false;
        }
        return true;
    }
    // The titles of taro's letters held in the store of `dir`, with how often.
    static std::map<std::string, int> held(const QTemporaryDir& dir) {
        vm::MasterStore store(dir.path().toStdString());
        std::string msg;
        store.ReadMaster(msg);
        store.RecoverJournal(msg);
        std::map<std::string, int> titles;
        for (int row = 0; row < store.MasterCount(); ++row)
            if (store.at(row)[slot::FromName] == "hanako")
                ++titles[std::string(store.at(row)[slot::Title])];
        return titles;
    }

  private slots:
    void initTestCase() {
        world_ = std::make_unique<ServiceWorld>();
        demo_ = world_->addSite("demo");
        world_->addMember(demo_, "taro", "taro-pw");
        world_->addMember(demo_, "hanako", "hanako-pw");
    }

    void fullDiskFetchesTakeNothing() {
        QTemporaryDir dir;
        QVERIFY(post(5, "full"));
        // Room for the mark before the GETDEL, not for its answer nor for
        // Master.dat: the second fetch of the run must not let the service
        // take what the first one could not write.
        const Output limited = client(fetch(dir, "fetch2", 600));
        // Room again: the next start gets all of them.
        QCOMPARE(client(fetch(dir, "fetch")).exitCode, 0);
        const std::map<std::string, int> titles = held(dir);
        QCOMPARE(int(titles.size()), 5);
        for (const auto& [title, n] : titles) QCOMPARE(n, 1);
        QVERIFY2(limited.out.contains("GETDEL\n"), limited.out.constData());
        QCOMPARE(limited.out.count("GETDEL\n"), 1);
        QVERIFY2(limited.out.contains("\nGET\n"), limited.out.constData());
        QVERIFY2(limited.out.contains("STATUS " + QByteArray::fromStdString(vm::jp(
                                                      "受信記録 Master.journal に書き込めません"))),
                 limited.out.constData());
        QCOMPARE(limited.exitCode, 8);  // the save of the close failed too
    }

    void attachmentFailedTwiceComesOnceThereIsRoom() {
        QTemporaryDir dir;
        QVERIFY(post(1, "twice", 300000));
        // No room for the file at the copy's first answer, nor at its second
        // (after which the service answers it no more).
        QByteArrayList told;
        for (int i = 0; i < 2; ++i) {
            const Output o = client(fetch(dir, "fetch", 100000));
            QCOMPARE(o.exitCode, 0);
            told << o.out;
        }
        int letters = 0;
        QVERIFY(!filesWhole(dir, 300000, letters));
        // Room again: the next fetch brings it.
        QCOMPARE(client(fetch(dir, "fetch")).exitCode, 0);
        QVERIFY(filesWhole(dir, 300000, letters));
        QCOMPARE(letters, 1);
        QCOMPARE(QFileInfo(dir.filePath("ATTACH/.missing")).size(), 0);
        // Each failure was told in the status bar.
        for (const QByteArray& out : told)
            QVERIFY2(out.contains("STATUS ") && out.contains(QByteArray::fromStdString(
                                                    vm::jp("添付ファイルを保存できませんでした"))),
                     out.constData());
    }

    void nameTooLongForTheFileSystemIsSaved() {
        QTemporaryDir dir;
        std::string kanji;
        for (int i = 0; i < 88; ++i) kanji += "漢";
        QVERIFY(post(1, "long", 1000, vmtest::sj((kanji + ".txt").c_str())));
        QCOMPARE(client(fetch(dir, "fetch")).exitCode, 0);
        int letters = 0;
        QVERIFY(filesWhole(dir, 1000, letters));
        QCOMPARE(letters, 1);
    }
};

QTEST_GUILESS_MAIN(FileFaultsTest)
#include "tst_file_faults.moc"
