#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/MappedFile.h"

using namespace vm;

namespace {
const int kPage = int(::sysconf(_SC_PAGESIZE));

// No zero bytes, so the zeros past the end cannot be mistaken for file bytes,
// and a different seed gives different bytes at every offset.
QByteArray Pattern(int size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    char* const p = b.data();
    for (int i = 0; i < size; ++i) p[i] = char((i * 7 + seed * 13) % 251 + 1);
    return b;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Input: a map, the bytes it should hold, the zeros promised past them.
// Output: empty when they match, else where they first differ. Every byte is
// read, so a page lost to a truncation raises SIGBUS here.
QString Mismatch(const MappedFile& file, const QByteArray& expected, int readablePast) {
    if (file.size() != size_t(expected.size()))
        return QStringLiteral("size %1, expected %2").arg(file.size()).arg(expected.size());
    for (int i = 0; i < expected.size(); ++i)
        if (file.data()[i] != expected[i]) return QStringLiteral("byte %1 differs").arg(i);
    for (int i = 0; i < readablePast; ++i)
        if (file.data()[expected.size() + i] != 0)
            return QStringLiteral("byte %1 past the end is not zero").arg(i);
    return {};
}

enum class Writer { OpenTruncateWrite, Truncate };

// Input: a file, how another process rewrites it, the bytes it writes.
// Output: the milliseconds until that process is done, or -1 when it failed
// or took 10 s (it would be waiting out the kernel's lease-break-time).
qint64 RewriteElsewhere(const QString& path, Writer how, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (how == Writer::Truncate) _exit(::truncate(name.constData(), 0) == 0 ? 0 : 1);
        const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC);
        if (fd < 0) _exit(1);
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) _exit(1);
        _exit(::close(fd) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > 10000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        QTest::qSleep(2);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? clock.elapsed() : -1;
}
}  // namespace

class TstMappedFile : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void mapsBytesThenZeros_data();
    void mapsBytesThenZeros();
    void refuses_data();
    void refuses();
    void keepsBytesWhenRewrittenElsewhere_data();
    void keepsBytesWhenRewrittenElsewhere();
    void destroyedWhileBroken();
    void severalLiveKeepTheirOwn();
    void slotsAreReused();

  private:
    QTemporaryDir dir_;
};

void TstMappedFile::mapsBytesThenZeros_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("readablePast");
    QTest::newRow("ends mid-page") << 3 * kPage + 904 << 16;
    QTest::newRow("ends on a page edge") << 3 * kPage << kPage;
    QTest::newRow("one byte") << 1 << 64;
    QTest::newRow("nothing past the end") << 5000 << 0;
}

void TstMappedFile::mapsBytesThenZeros() {
    QFETCH(int, size);
    QFETCH(int, readablePast);
    const QString path = dir_.filePath(QStringLiteral("map"));
    const QByteArray bytes = Pattern(size, 1);
    QVERIFY(WriteFile(path, bytes));
    auto file = MappedFile::Open(path.toStdString(), size_t(readablePast));
    QVERIFY(file);
    QCOMPARE(Mismatch(*file, bytes, readablePast), QString());
    QVERIFY(!file->copied());
}

// Each case leaves nothing held: the caller reads the file the ordinary way.
void TstMappedFile::refuses_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("directory") << "directory";
    // Opening a FIFO to read waits for a writer: this one would never come.
    QTest::newRow("fifo") << "fifo";
    // No read lease while a writer holds the file, even our own.
    QTest::newRow("open for writing here") << "writing";
    QTest::newRow("more zeros than a page") << "long tail";
}

void TstMappedFile::refuses() {
    QFETCH(QString, what);
    const QString path = dir_.filePath(what);
    size_t readablePast = 8;
    int writer = -1;
    if (what == QLatin1String("empty")) {
        QVERIFY(WriteFile(path, {}));
    } else if (what == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (what == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (what == QLatin1String("writing")) {
        QVERIFY(WriteFile(path, Pattern(100, 2)));
        writer = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
    } else if (what == QLatin1String("long tail")) {
        QVERIFY(WriteFile(path, Pattern(100, 2)));
        readablePast = size_t(kPage) + 1;
    }
    const bool opened = MappedFile::Open(path.toStdString(), readablePast) != nullptr;
    if (writer >= 0) ::close(writer);
    QVERIFY(!opened);
}

// Another program rewrites the mapped file in place (as `cp backup file`
// does): it must go ahead at once, and we must keep the bytes we mapped.
void TstMappedFile::keepsBytesWhenRewrittenElsewhere_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("how");
    QTest::addColumn<QByteArray>("rewritten");
    QTest::newRow("cut short and rewritten")
        << 5 * kPage + 100 << int(Writer::OpenTruncateWrite) << QByteArray("other bytes");
    QTest::newRow("rewritten to the same length")
        << 3 * kPage + 7 << int(Writer::OpenTruncateWrite) << Pattern(3 * kPage + 7, 9);
    QTest::newRow("truncated to nothing") << 4 * kPage << int(Writer::Truncate) << QByteArray();
}

void TstMappedFile::keepsBytesWhenRewrittenElsewhere() {
    QFETCH(int, size);
    QFETCH(int, how);
    QFETCH(QByteArray, rewritten);
    const QString path = dir_.filePath(QStringLiteral("rewritten"));
    const QByteArray bytes = Pattern(size, 3);
    QVERIFY(WriteFile(path, bytes));
    auto file = MappedFile::Open(path.toStdString(), 32);
    QVERIFY(file);
    const char* const address = file->data();

    const qint64 took = RewriteElsewhere(path, Writer(how), rewritten);
    QVERIFY2(took >= 0, "the other process failed or waited out the lease");
    // Its open or truncate returned only after the lease was let go, and the
    // copy is made before that.
    QCOMPARE(static_cast<const void*>(file->data()), static_cast<const void*>(address));
    QCOMPARE(Mismatch(*file, bytes, 32), QString());
    QVERIFY(file->copied());
    QCOMPARE(ReadFile(path), rewritten);
}

// Closing as another program rewrites the file: the handler may be copying
// on another thread (letting the lease go then would truncate the file under
// the copy), or its signal may still be on the way to a freed slot. Neither
// may crash us or keep the other program waiting. The file is large so the
// copy takes long enough to be caught.
void TstMappedFile::destroyedWhileBroken() {
    const QString path = dir_.filePath(QStringLiteral("closing"));
    for (int i = 0; i < 50; ++i) {
        QVERIFY(WriteFile(path, Pattern(512 * kPage, i)));
        auto file = MappedFile::Open(path.toStdString(), 8);
        QVERIFY(file);
        // Spread over the time the other program takes to reach its open.
        std::thread closer([&file, i] {
            ::usleep(useconds_t(i * 20));
            file.reset();
        });
        const QByteArray rewritten = Pattern(100, i + 1);
        const qint64 took = RewriteElsewhere(path, Writer::OpenTruncateWrite, rewritten);
        closer.join();
        QVERIFY2(took >= 0, qPrintable(QString::number(i)));
        QCOMPARE(ReadFile(path), rewritten);
    }
}

// The break finds its own file among the live ones: the others keep their
// lease and their map.
void TstMappedFile::severalLiveKeepTheirOwn() {
    std::vector<QByteArray> bytes;
    std::vector<std::unique_ptr<MappedFile>> files;
    for (int i = 0; i < 4; ++i) {
        const QString path = dir_.filePath(QStringLiteral("several%1").arg(i));
        bytes.push_back(Pattern(2 * kPage + 300 * i, 10 + i));
        QVERIFY(WriteFile(path, bytes.back()));
        files.push_back(MappedFile::Open(path.toStdString(), 8));
        QVERIFY(files.back());
    }
    QVERIFY(RewriteElsewhere(dir_.filePath(QStringLiteral("several2")), Writer::OpenTruncateWrite,
                             "x") >= 0);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(Mismatch(*files[i], bytes[i], 8), QString());
        QCOMPARE(files[i]->copied(), i == 2);
    }
    // A later break of another one still finds it.
    QVERIFY(RewriteElsewhere(dir_.filePath(QStringLiteral("several0")), Writer::Truncate, {}) >= 0);
    QCOMPARE(Mismatch(*files[0], bytes[0], 8), QString());
    QVERIFY(files[0]->copied());
    QVERIFY(!files[1]->copied());
}

// Slots are few: each one given back serves the next file, and running out
// refuses instead of failing.
void TstMappedFile::slotsAreReused() {
    const QString path = dir_.filePath(QStringLiteral("reused"));
    for (int i = 0; i < 200; ++i) {
        const QByteArray bytes = Pattern(kPage + i, i);
        QVERIFY(WriteFile(path, bytes));
        auto file = MappedFile::Open(path.toStdString(), 8);
        QVERIFY2(file, qPrintable(QString::number(i)));
        QCOMPARE(Mismatch(*file, bytes, 8), QString());
    }

    std::vector<std::unique_ptr<MappedFile>> held;
    for (int i = 0; i < 1000; ++i) {
        auto file = MappedFile::Open(path.toStdString(), 8);
        if (!file) break;
        held.push_back(std::move(file));
    }
    QVERIFY(held.size() >= 4);
    QVERIFY(held.size() < 1000);
    held.clear();
    QVERIFY(MappedFile::Open(path.toStdString(), 8));
}

QTEST_APPLESS_MAIN(TstMappedFile)
#include "tst_mapped_file.moc"
