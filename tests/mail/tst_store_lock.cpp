// One client per store: the lock a client takes on its folder before it
// touches Master.dat, seen from a second client (refused, store untouched)
// and after a client was killed or the power was cut (taken over, whatever
// the lock file holds), and the check run.sh makes before it starts a client.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "mail/StoreLock.h"

using namespace vm;

namespace {

// Who had the store before: nobody, a client still running, one that was
// killed, or a power cut that left the lock file empty or damaged.
enum class Other { None, Running, Killed, EmptyFile, GarbageFile };

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// run.sh's check: 0 when a client runs on the folder, 1 when none does.
int ClientRunning(const QString& folder) {
    QProcess check;
    check.start(QStringLiteral(CLIENT_RUNNING_SCRIPT), {folder});
    if (!check.waitForFinished(30000)) return -1;
    return check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1;
}

}  // namespace

Q_DECLARE_METATYPE(Other)

class StoreLockTest : public QObject {
    Q_OBJECT
  private slots:
    void secondClient_data();
    void secondClient();
};

void StoreLockTest::secondClient_data() {
    QTest::addColumn<Other>("other");
    QTest::addColumn<bool>("withStore");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("runningBefore");
    QTest::newRow("a new folder is taken") << Other::None << false << true << 1;
    QTest::newRow("a store nobody holds is taken") << Other::None << true << true << 1;
    QTest::newRow("a store held by a running client is refused")
        << Other::Running << true << false << 0;
    QTest::newRow("a lock left by a killed client is taken over")
        << Other::Killed << true << true << 1;
    QTest::newRow("an empty lock file is taken over") << Other::EmptyFile << true << true << 1;
    QTest::newRow("a damaged lock file is taken over") << Other::GarbageFile << true << true << 1;
}

void StoreLockTest::secondClient() {
    QFETCH(Other, other);
    QFETCH(bool, withStore);
    QFETCH(bool, taken);
    QFETCH(int, runningBefore);

    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("受信データ"));
    QVERIFY(QDir().mkpath(folder + "/Data"));
    if (!withStore) QVERIFY(QDir(folder).rmdir("Data"));
    const QByteArray stored = "0001\tme\ttitle\r\n";
    const QString master = folder + "/Data/Master.dat";
    if (withStore) {
        QFile f(master);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stored);
    }

    const QString lockPath = folder + "/Data/Master.lock";
    if (other == Other::EmptyFile || other == Other::GarbageFile) {
        QFile f(lockPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (other == Other::GarbageFile) f.write("\xff\x00garbage\n99999999\nhost\n");
    }
    QProcess holder;
    if (other == Other::Running || other == Other::Killed) {
        holder.start(QStringLiteral(STORE_LOCK_HOLDER), {folder});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine(), QByteArray("locked\n"));
        if (other == Other::Killed) {
            holder.kill();
            QVERIFY(holder.waitForFinished(30000));
            QVERIFY(QFile::exists(folder + "/Data/Master.lock"));
        }
    }
    const QByteArray lockBefore = ReadFile(lockPath);
    QCOMPARE(ClientRunning(folder), runningBefore);

    QStringList refusals;
    std::unique_ptr<StoreLock> lock;
    QCOMPARE(ClaimStore(folder, lock, [&](const QString& text) { refusals << text; }), taken);

    if (withStore) QCOMPARE(ReadFile(master), stored);
    if (taken) {
        QVERIFY(refusals.isEmpty());
        QVERIFY(lock);
        QCOMPARE(ReadFile(lockPath), QByteArray::number(QCoreApplication::applicationPid()) + "\n");
        QCOMPARE(ClientRunning(folder), 0);
        lock.reset();
        QCOMPARE(ClientRunning(folder), 1);
        // Let go of, it is taken again at once.
        QVERIFY(ClaimStore(folder, lock, [&](const QString& text) { refusals << text; }));
        QVERIFY(lock);
    } else {
        QVERIFY(!lock);
        QCOMPARE(refusals,
                 QStringList{"このフォルダーのメッセージは、別に起動しているVelmoraが使用中です。\n"
                             "先に起動しているVelmoraを終了してから、もう一度起動してください。\n\n"
                             "ロックファイル: " +
                             lockPath});
        QCOMPARE(QDir(folder + "/Data").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"Master.dat", "Master.lock"}));
        QCOMPARE(ReadFile(lockPath), lockBefore);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitCode(), 0);
    }
}

QTEST_GUILESS_MAIN(StoreLockTest)
#include "tst_store_lock.moc"
