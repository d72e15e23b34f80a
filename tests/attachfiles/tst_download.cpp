// DownloadTenpu: one GET per attachment name, the escaped query, where the
// files land, and that a failed download leaves nothing behind. Against a
// recording transport, and over loopback HTTP with the real transport.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "attachfiles/AttachIndex.h"
#include "attachfiles/AttachmentDownloader.h"
#include "core/Texts.h"
#include "protocol/ServiceClient.h"
#include "support/ByteLists.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/LoopbackServer.h"
#include "support/PeakMemory.h"
#include "support/RecordingLogSink.h"
#include "support/RecordingTransport.h"
#include "support/Unreadable.h"
#include "transport/CurlTransport.h"

using namespace vm;
using namespace vmtest;
using vmtest::B;
using vmtest::sj;

namespace {

// A start folder and a downloader writing below it.
struct Rig {
    // Members are built in the order written: client takes transport and tenpu, downloader takes
    // client and the path of dir. Moving one of these above what it is built from would hand over
    // an object not yet constructed.
    QTemporaryDir dir;
    RecordingTransport transport;
    const std::vector<std::string> tenpu;
    ServiceClient client{transport, tenpu};
    AttachmentDownloader downloader{client, dir.path().toStdString()};
    // Holds the time at 2024-03-15 14:30:05, which is where the 20240315143005 in the expected
    // file names comes from.
    vmtest::FixedClock clock{2024, 3, 15, 14, 30, 5};

    QString attach() const { return dir.filePath("ATTACH"); }
    // Every entry of ATTACH (hidden ones too), with its content.
    QMap<QString, QByteArray> files() const {
        // The map sorts by name, so keys() comes out in character order and not in order of
        // download. Expected lists have to be written in that order.
        QMap<QString, QByteArray> out;
        const QDir d(attach());
        for (const QString& name : d.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            // The downloader's own two bookkeeping files are left out, so tests compare
            // attachments only. A leftover temporary would still show up here.
            if (name == AttachIndex::kFileName || name == AttachmentDownloader::kMissingFileName)
                continue;
            QFile f(d.filePath(name));
            if (f.open(QIODevice::ReadOnly)) out[name] = f.readAll();
        }
        return out;
    }
    QStringList urls() const {
        QStringList out;
        for (const auto& c : transport.calls) out << QString::fromLatin1(B(c.url));
        return out;
    }
    // The whole start folder, to show nothing landed outside ATTACH.
    QStringList everything() const {
        // Paths are relative to the start folder and folders are listed too, so ATTACH itself is
        // an entry. The iterator promises no order, hence the sort.
        QStringList out;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) out << QDir(dir.path()).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

// Ends in the question mark, so an expected query can be appended as it stands.
const char* kUrl = "http://h.example/bn/WbTenpu.exe?";

}  // namespace

class DownloadTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this after each test function, and after each row of one that has a _data
    // slot, so the check is made row by row.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void namesAndPlaces_data();
    void namesAndPlaces();
    void failedDownloadLeavesNoFile_data();
    void failedDownloadLeavesNoFile();
    void killedDownloadLeavesNoTemporary_data();
    void killedDownloadLeavesNoTemporary();
    void missingAttachmentIsTriedAgain_data();
    void missingAttachmentIsTriedAgain();
    void unreadableIndexIsNeverOverwritten();
    void noHost();
    void logLines();
    void localLineNamesTheFileWritten();
    void overLoopback_data();
    void overLoopback();
    void downloadsAreStreamedAndBounded_data();
    void downloadsAreStreamedAndBounded();
};

void DownloadTest::namesAndPlaces_data() {
    QTest::addColumn<QByteArray>("names");
    QTest::addColumn<QStringList>("queries");
    // Given in the order of Rig::files().keys(), since the two lists are compared element by
    // element.
    QTest::addColumn<QStringList>("files");
    QTest::newRow("empty name between two is skipped")
        << QByteArray("a.txt,,b.txt")
        << QStringList{"FILE=a.txt&TOUSER=u7&TONO=12", "FILE=b.txt&TOUSER=u7&TONO=12"}
        << QStringList{"a_20240315143005.txt", "b_20240315143005.txt"};
    // 表 is 95 5C: the trail byte 5C is no byte a query decoder misreads.
    QTest::newRow("Japanese name escaped in lower case, blank and ampersand escaped")
        << B(sj("表 a&b.txt")) << QStringList{"FILE=%95\\%20a%26b.txt&TOUSER=u7&TONO=12"}
        << QStringList{"表 a&b_20240315143005.txt"};
    // Unescaped, # would start a fragment and cut off TOUSER and TONO, and %41 would be decoded to
    // A. The saved name keeps these characters as they are; only the query is escaped.
    QTest::newRow("fragment, percent, plus and question mark escaped; equals kept")
        << QByteArray("a#b%41+c?d=e.txt")
        << QStringList{"FILE=a%23b%2541%2bc%3fd=e.txt&TOUSER=u7&TONO=12"}
        << QStringList{"a#b%41+c?d=e_20240315143005.txt"};
    // The service is asked for the full path as given, but only the last part names the file. All
    // three become a.txt within the same second, so one takes the stamp and the others fall back
    // to _1 and _2. a_2.txt sorts before a_20240315143005.txt because the dot comes before 0.
    QTest::newRow("paths land in ATTACH under names made from a.txt")
        << QByteArray("sub\\a.txt,..\\a.txt,../a.txt")
        << QStringList{"FILE=sub\\a.txt&TOUSER=u7&TONO=12", "FILE=..\\a.txt&TOUSER=u7&TONO=12",
                       "FILE=../a.txt&TOUSER=u7&TONO=12"}
        << QStringList{"a_1.txt", "a_2.txt", "a_20240315143005.txt"};
    QTest::newRow("a line feed in the name: asked for as it is, saved under a safe name")
        << QByteArray("a\nb.txt") << QStringList{"FILE=a%0ab.txt&TOUSER=u7&TONO=12"}
        << QStringList{"a_b_20240315143005.txt"};
    // Nothing is left of either name once the folder part is gone, so "attachment" stands in. Both
    // fall in the same second, so one of them gets a number in place of the stamp.
    QTest::newRow("no usable name part")
        << QByteArray("..,sub\\")
        << QStringList{"FILE=..&TOUSER=u7&TONO=12", "FILE=sub\\&TOUSER=u7&TONO=12"}
        << QStringList{"attachment_1", "attachment_20240315143005"};
}

void DownloadTest::namesAndPlaces() {
    QFETCH(QByteArray, names);
    QFETCH(QStringList, queries);
    QFETCH(QStringList, files);
    Rig r;
    // One scripted answer per expected query. The skipped empty name gets none, as it must not
    // cause a request.
    for (int i = 0; i < queries.size(); ++i) r.transport.answer("content " + std::to_string(i));
    // Starts non-empty so that a success which cleared or replaced the message would be noticed.
    std::string msg = "before";
    r.downloader.DownloadTenpu("h.example", "u7", "12", names.toStdString(), msg);
    QStringList expectedUrls;
    for (const QString& q : queries) expectedUrls << kUrl + q;
    // Compares count and order as well as text: one request per name, in the order the names were
    // given.
    QCOMPARE(r.urls(), expectedUrls);
    for (const auto& c : r.transport.calls) QVERIFY(c.isGet);
    QCOMPARE(r.files().keys(), files);
    // Takes away what is expected and demands that nothing remains. The file of missing names is
    // deliberately not taken away, so a run in which all went well must not have created one.
    QStringList outside = r.everything();
    outside.removeAll("ATTACH");
    outside.removeAll(QString("ATTACH/") + AttachIndex::kFileName);
    for (const QString& f : files) outside.removeAll("ATTACH/" + f);
    QCOMPARE(outside, QStringList{});
    // Nothing failed: the message stays as it was.
    QCOMPARE(B(msg), QByteArray("before"));
}

void DownloadTest::failedDownloadLeavesNoFile_data() {
    QTest::addColumn<QByteArray>("script");  // per name: f = fails, s = error status, o = ok
    QTest::addColumn<QStringList>("files");
    QTest::newRow("no connection") << QByteArray("f") << QStringList{};
    QTest::newRow("error status") << QByteArray("s") << QStringList{};
    QTest::newRow("the next name is still tried")
        << QByteArray("fo") << QStringList{"b_20240315143005.txt"};
    // The 500 for a.txt sets the message, and saving b.txt afterwards must not clear it.
    QTest::newRow("a later success keeps the failure message")
        << QByteArray("so") << QStringList{"b_20240315143005.txt"};
}

void DownloadTest::failedDownloadLeavesNoFile() {
    QFETCH(QByteArray, script);
    QFETCH(QStringList, files);
    Rig r;
    for (char c : script) {
        // The outcomes are queued before the download starts and used up one per request, in
        // order. One letter in the script means a.txt alone is asked for, two letters mean a.txt
        // and b.txt.
        if (c == 'f') r.transport.fail();
        if (c == 's') r.transport.fail(500);
        if (c == 'o') r.transport.answer("b");
    }
    std::string msg;
    r.downloader.DownloadTenpu("h.example", "u7", "12",
                               script.size() == 1 ? "a.txt" : "a.txt,b.txt", msg);
    QCOMPARE(r.files().keys(), files);
    // Each row has at least one failure, so the check needs no condition. A missing connection and
    // an error status give the same text.
    QCOMPARE(B(msg), B(texts().setsuzokuError));
}

// What a run killed mid-download left in ATTACH goes when the next run's
// downloader starts; finished files, whatever their names, stay.
void DownloadTest::missingAttachmentIsTriedAgain_data() {
    QTest::addColumn<long>("status");  // the service's answer at the next fetch (0: none)
    QTest::addColumn<bool>("listed");  // still on the list afterwards
    QTest::addColumn<QStringList>("files");
    QTest::newRow("served: it comes") << 200L << false << QStringList{"a_20240315143005.txt"};
    QTest::newRow("no connection again: still listed") << 0L << true << QStringList{};
    QTest::newRow("error status: still listed") << 500L << true << QStringList{};
    // A 404 is the one failure that takes the name off the list. The user still gets a message for
    // it, as the check on msg below shows.
    QTest::newRow("not served any more: dropped") << 404L << false << QStringList{};
}

void DownloadTest::missingAttachmentIsTriedAgain() {
    QFETCH(long, status);
    QFETCH(bool, listed);
    QFETCH(QStringList, files);
    Rig r;
    // The first download has to fail, as that is what puts a.txt on the list of missing
    // attachments.
    r.transport.fail();
    std::string msg;
    r.downloader.DownloadTenpu("h.example", "u7", "12", "a.txt", msg);
    QCOMPARE(r.downloader.MissingOf("u7", "12"), std::vector<std::string>{"a.txt"});
    // The fetch that just failed it does not ask again.
    r.downloader.RetryMissing("h.example", msg);
    QCOMPARE(r.transport.calls.size(), size_t(1));
    // The next fetch does.
    if (status == 200)
        r.transport.answer("a");
    else
        r.transport.fail(status);
    // Still holds the text of the first failure. Without clearing it, the check below could not
    // tell whether the second fetch succeeded.
    msg.clear();
    r.downloader.RetryMissing("h.example", msg);
    QCOMPARE(r.transport.calls.size(), size_t(2));
    QCOMPARE(r.urls().back(), QString(kUrl) + "FILE=a.txt&TOUSER=u7&TONO=12");
    QCOMPARE(r.files().keys(), files);
    QCOMPARE(msg.empty(), status == 200);
    // The list outlives the run.
    const AttachmentDownloader next(r.client, r.dir.path().toStdString());
    // A second downloader on the same folder knows only what was written to disk. The next line
    // checks that the first one's own view agrees with it.
    QCOMPARE(next.MissingOf("u7", "12").size(), size_t(listed ? 1 : 0));
    QCOMPARE(r.downloader.MissingOf("u7", "12").size(), size_t(listed ? 1 : 0));
}

// Left by a run as another user, say: the downloads go on without it, the
// user is told, and what it holds stays as it was.
void DownloadTest::unreadableIndexIsNeverOverwritten() {
    // The downloader is built here, before the index file exists, so it is during DownloadTenpu
    // that it has to cope with the unreadable file.
    Rig r;
    const QString attach = r.attach();
    QVERIFY(QDir().mkpath(attach));
    const QString indexPath = attach + "/" + AttachIndex::kFileName;
    // An entry for another number (11, while the download below is for 12), so a rewritten index
    // would differ from these bytes.
    const QByteArray held = "u7\t11\told.txt\told_1.txt\n";
    {
        // The inner scope closes the file, so the bytes are on disk before the index is made
        // unreadable.
        QFile f(indexPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(held);
    }
    r.transport.answer("a");
    RecordingLogSink log;
    std::string msg;
    {
        // Lives only as long as the download, since the index has to be readable again for the
        // comparison at the end. If ok() is false the condition could not be set up and the test
        // would prove nothing.
        Unreadable unreadable(indexPath.toStdString(),
                              {r.dir.path().toStdString(), attach.toStdString()});
        QVERIFY(unreadable.ok());
        r.downloader.DownloadTenpu("h.example", "u7", "12", "a.txt", msg);
    }
    QCOMPARE(r.files().keys(), QStringList{"a_20240315143005.txt"});
    // Position 0 means the message begins with this text; what follows it is left open.
    QVERIFY2(msg.find(sj("添付ファイルの索引を読み込めません")) == 0, msg.c_str());
    QVERIFY(log.contains(msg));
    QFile f(indexPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), held);
}

void DownloadTest::killedDownloadLeavesNoTemporary_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    // The rows differ in the name alone, as each file gets the same content. Only the bare prefix
    // with its random-looking tail is removed; a tail with an underscore, as finished files have,
    // keeps the file.
    QTest::newRow("temporary of a killed download") << ".download-aZ09bY" << true;
    QTest::newRow("finished file named like one, with a stamp")
        << ".download-aZ09bY_20240315143005" << false;
    QTest::newRow("finished file, dated name") << ".download-_2024" << false;
    QTest::newRow("finished file, numbered name") << ".download-_1" << false;
    QTest::newRow("other hidden file") << ".downloads" << false;
    QTest::newRow("ordinary file") << "a_20240315143005.txt" << false;
}

void DownloadTest::killedDownloadLeavesNoTemporary() {
    QFETCH(QString, name);
    QFETCH(bool, removed);
    // Rig is no use here: it builds its downloader on an empty folder, while the leftover has to
    // be in place before the downloader is constructed.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("ATTACH"));
    QFile left(dir.filePath("ATTACH/" + name));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write("part");
    left.close();
    // A folder of that name is no file of ours.
    QVERIFY(QDir(dir.path()).mkpath("ATTACH/.download-Dir123"));

    RecordingTransport transport;
    const std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    AttachmentDownloader downloader(client, dir.path().toStdString());
    // Checked right after construction, with no download in between, so the constructor alone must
    // have done the removal.
    QCOMPARE(QFile::exists(dir.filePath("ATTACH/" + name)), !removed);
    QVERIFY(QFileInfo(dir.filePath("ATTACH/.download-Dir123")).isDir());
}

void DownloadTest::noHost() {
    Rig r;
    RecordingLogSink log;
    std::string msg;
    r.downloader.DownloadTenpu("", "u7", "12", "a.txt", msg);
    QCOMPARE(B(msg), B(texts().hostMisettei));
    QVERIFY(r.transport.calls.empty());
    QVERIFY(log.contains(texts().hostMisettei));
    // A host that is no plain host name is never asked.
    r.downloader.DownloadTenpu("h.example/evil?x=", "u7", "12", "a.txt", msg);
    QVERIFY(r.transport.calls.empty());
    // msg still held the text for the missing host from the call above, so this also shows that a
    // new failure replaces the old message.
    QCOMPARE(B(msg), B(texts().setsuzokuError));
}

void DownloadTest::logLines() {
    Rig r;
    r.transport.answer("x");
    r.transport.fail();
    RecordingLogSink log;
    std::string msg;
    // The second byte of 表 is 5C, the same value as a backslash. Were it taken for a folder
    // separator, the name would be cut to ".txt"; the expected lines show the character kept
    // whole.
    r.downloader.DownloadTenpu("h.example", "u7", "12", sj("表.txt") + ",b.txt", msg);
    const std::string local = sj(r.attach().toStdString().c_str()) + "/";
    // The whole log is compared in order. Each name writes its local: and url: lines before the
    // outcome; the failed b.txt then has only the error text, with neither "HTTP Get OK" nor "Save
    // OK".
    QCOMPARE(
        vmtest::Lines(log.lines),
        (QList<QByteArray>{"DownloadTenpu ", B(sj(r.attach().toStdString().c_str())),
                           B("local:" + local + sj("表_20240315143005.txt")),
                           B("url:" + std::string(kUrl) + "FILE=%95\\.txt&TOUSER=u7&TONO=12"),
                           "HTTP Get OK", B("Save OK : " + local + sj("表_20240315143005.txt")),
                           B("local:" + local + "b_20240315143005.txt"),
                           B("url:" + std::string(kUrl) + "FILE=b.txt&TOUSER=u7&TONO=12"),
                           B(texts().setsuzokuError)}));
}

void DownloadTest::localLineNamesTheFileWritten() {
    Rig r;
    r.transport.answer("x");
    // The download takes into the next second.
    r.transport.during = [] { vmtest::FixedClock::set(2024, 3, 15, 14, 30, 6); };
    RecordingLogSink log;
    std::string msg;
    r.downloader.DownloadTenpu("h.example", "u7", "12", "a.txt", msg);
    // The clock reads 14:30:06 by the time the answer arrives, yet the name ends in 05. It is
    // settled before the request and kept, so the log line and the file agree.
    const std::string local = r.attach().toStdString() + "/a_20240315143005.txt";
    QVERIFY(log.contains("local:" + local));
    QVERIFY(log.contains("Save OK : " + local));
    QCOMPARE(r.files().keys(), QStringList{"a_20240315143005.txt"});
}

void DownloadTest::overLoopback_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("files");
    // The length is given because the content starts with a zero byte, which would otherwise end
    // it at once. The CR LF pair would reveal a file written with line ends translated.
    const QByteArray content("\x00\x01\r\n\xff", 5);
    QTest::newRow("200: the content is the file")
        << QByteArray::fromStdString(LoopbackServer::Http(200, content.toStdString()))
        << QStringList{"a b_20240315143005.txt"};
    QTest::newRow("500: no file") << QByteArray::fromStdString(
                                         LoopbackServer::Http(500, "server error"))
                                  << QStringList{};
    // Seven bytes arrive where 100000 were announced. The status is 200, so only the length shows
    // that the download is incomplete.
    QTest::newRow("connection closed before the whole content: no file")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\npartial") << QStringList{};
}

void DownloadTest::overLoopback() {
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, files);
    LoopbackServer server(
        [&](const std::string&) { return LoopbackServer::Reply{reply.toStdString()}; });
    QTemporaryDir dir;
    vmtest::FixedClock clock(2024, 3, 15, 14, 30, 5);
    CurlTransport transport;
    const std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    AttachmentDownloader downloader(client, dir.path().toStdString());
    std::string msg;
    downloader.DownloadTenpu(server.host(), "u7", "12", "a b.txt", msg);
    const QDir attach(dir.filePath("ATTACH"));
    QStringList written = attach.entryList(QDir::Files | QDir::Hidden);
    written.removeAll(AttachIndex::kFileName);
    written.removeAll(AttachmentDownloader::kMissingFileName);
    QCOMPARE(written, files);
    // What did not come is on the list for the next fetch.
    QCOMPARE(downloader.MissingOf("u7", "12").size(), size_t(files.isEmpty() ? 1 : 0));
    // An empty list of files doubles as the mark of a row whose download fails.
    if (files.isEmpty()) {
        QCOMPARE(B(msg), B(texts().setsuzokuError));
    } else {
        QVERIFY(msg.empty());
        QFile f(attach.filePath(files[0]));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\x00\x01\r\n\xff", 5));
    }
    QCOMPARE(server.requests().size(), size_t(1));
    // rfind with position 0 tests for a prefix: the request line is fixed in full, the headers
    // after it are not.
    QVERIFY(server.requests()[0].rfind(
                "GET /bn/WbTenpu.exe?FILE=a%20b.txt&TOUSER=u7&TONO=12 HTTP/1.0\r\n", 0) == 0);
}

// A download goes to its file as it comes: a large one never sits whole in
// memory, and one past the limit (an endless one) is ended, leaves no file
// in ATTACH and waits, marked too large, for 再取得 by hand.
void DownloadTest::downloadsAreStreamedAndBounded_data() {
    QTest::addColumn<long long>("total");  // -1: without end
    QTest::addColumn<bool>("saved");
    // 96 MiB is three times the 32 MiB of growth allowed below, so holding the content in memory
    // would break that bound.
    QTest::newRow("96 MiB, under the limit: saved, never held whole") << 96LL * 1024 * 1024 << true;
    QTest::newRow("without end: stopped at the limit") << -1LL << false;
    // The smallest size that is too large: 134217729 bytes against a limit of 134217728.
    QTest::newRow("one byte past the limit") << 128LL * 1024 * 1024 + 1 << false;
}

void DownloadTest::downloadsAreStreamedAndBounded() {
    QFETCH(long long, total);
    QFETCH(bool, saved);
    constexpr long long kLimit = 128LL * 1024 * 1024;
    LoopbackServer server(
        [&](const std::string&) { return LoopbackServer::Streamed({}, total, 'b'); });
    QTemporaryDir dir;
    CurlTransport transport;
    const std::vector<std::string> tenpu;
    ServiceClient client(transport, tenpu);
    AttachmentDownloader downloader(client, dir.path().toStdString());
    downloader.setLimit(kLimit);
    // Read just before the download, so that the check below counts only how far the peak has
    // risen since.
    const long long before = PeakBytes();
    std::string msg;
    downloader.DownloadTenpu(server.host(), "u7", "12", "big.bin", msg);
    // Far less than the attachment: nothing held it whole.
    if (kPeakIsMeaningful)
        QVERIFY2(PeakBytes() - before < 32LL * 1024 * 1024,
                 qPrintable(QString::number(PeakBytes() - before)));
    const QDir attach(dir.filePath("ATTACH"));
    QStringList written = attach.entryList(QDir::Files | QDir::Hidden);
    written.removeAll(AttachIndex::kFileName);
    written.removeAll(AttachmentDownloader::kMissingFileName);
    if (saved) {
        // The clock is not fixed in this test, so the stamp in the name is unknown; number and
        // size of the files are checked instead.
        QCOMPARE(written.size(), 1);
        QCOMPARE(QFileInfo(attach.filePath(written[0])).size(), total);
        QVERIFY(msg.empty());
        return;
    }
    QCOMPARE(written, QStringList{});  // no partial file, no temporary
    // The message names the limit, 128 * 1024 * 1024 bytes shown as 128 MB, so this text has to
    // change along with kLimit.
    QVERIFY2(
        B(msg).startsWith(B(sj("添付ファイルが大きすぎるため保存しませんでした (上限 128 MB"))),
        msg.c_str());
    QCOMPARE(downloader.MissingOf("u7", "12"), std::vector<std::string>{"big.bin"});
    // The fetches do not try it again by themselves; 再取得 does.
    std::string again;
    // Neither call may reach the server, so the request count stays at 1. Only the last argument,
    // true, lets DownloadMissing ask for a name marked too large, which brings the count to 2.
    downloader.RetryMissing(server.host(), again);
    downloader.DownloadMissing(server.host(), "u7", "12", "big.bin", again);
    QCOMPARE(server.requests().size(), size_t(1));
    downloader.DownloadMissing(server.host(), "u7", "12", "big.bin", again, true);
    QCOMPARE(server.requests().size(), size_t(2));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DownloadTest)
#include "tst_download.moc"
