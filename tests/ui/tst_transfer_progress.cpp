// The wait popup on long transfers: a bar with the bytes moved once a
// transfer is larger than about 1 MB, nothing new below that. Against the
// real libcurl transport and a loopback server that holds each large
// transfer midway until the popup has shown a value between start and end,
// so the test does not depend on the machine's speed.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "attachfiles/AttachmentDownloader.h"
#include "mail/QtCp932.h"
#include "mail/TransferText.h"
#include "protocol/ServiceClient.h"
#include "support/Bytes.h"
#include "support/LoopbackServer.h"
#include "transport/CurlTransport.h"
#include "ui/TFormMessage.h"

using namespace vm;
using vmtest::LoopbackServer;

namespace {

constexpr int kMiB = 1024 * 1024;
using Direction = TransferProgress::Direction;

// Opened once from the popup's side; the server's thread waits on it.
class Gate {
  public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // False when it stayed shut for ten seconds.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// What the popup showed right after one progress report.
struct Seen {
    bool bar = false;
    int value = 0;
    int maximum = 0;
    QString label;
    QSize size;
};

// Passes everything on to the real popup, notes what it shows after each
// report and whether the report came on the popup's own thread.
class WatchedPopup : public WaitIndicator {
  public:
    TFormMessage popup;
    Gate midway;  // opened once the bar shows the transfer under way
    QList<Seen> seen;
    QStringList events;
    bool allOnPopupThread = true;

    void showWait(const std::string& caption) override {
        events << QStringLiteral("show:") + FromCp932(caption);
        popup.showWait(caption);
    }
    void closeWait() override {
        events << QStringLiteral("close");
        popup.closeWait();
    }
    void showProgress(const TransferProgress& p) override {
        allOnPopupThread = allOnPopupThread && QThread::currentThread() == popup.thread();
        popup.showProgress(p);
        seen << now();
        const Seen& s = seen.last();
        if (s.bar && (s.maximum == 0 || (s.value > 0 && s.value < s.maximum))) midway.open();
    }
    Seen now() const {
        const auto* bar = popup.findChild<QProgressBar*>("ProgressBar");
        const auto* label = popup.findChild<QLabel*>("LabelProgress");
        return Seen{bar->isVisibleTo(&popup), bar->value(), bar->maximum(), label->text(),
                    popup.size()};
    }
};

QByteArray Pattern(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = static_cast<char>((i * 7 + i / 4099) & 0xff);
    return b;
}

std::string Answer(const QByteArray& body, bool withLength) {
    const std::string bytes = body.toStdString();
    if (withLength) return LoopbackServer::Http(200, bytes);
    // HTTP/1.0 without a length: the answer ends where the connection does.
    return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes;
}

// The most a TCP send buffer may grow to (the last of tcp_wmem).
long long SendBufferLimit() {
    QFile f("/proc/sys/net/ipv4/tcp_wmem");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> v = f.readAll().simplified().split(' ');
    return v.size() == 3 ? v[2].toLongLong() : 0;
}

}  // namespace

class TransferProgressTest : public QObject {
    Q_OBJECT
  private slots:
    void transfer_data();
    void transfer();
    void oneReport_data();
    void oneReport();
    void transferText_data();
    void transferText();
    void stopButton();
    void twoRequestsShareThePopup();
    void anEmptyNoteTakesTheNoteBack();
};

// 中止 shows while a stop is offered, stops once, and goes with the offer.
void TransferProgressTest::stopButton() {
    TFormMessage popup;
    auto* button = popup.findChild<QPushButton*>("BtStop");
    QVERIFY(button);
    popup.showWait(vmtest::sj("実行中　しばらくお待ちください"));
    QVERIFY(!button->isVisible());
    int stops = 0;
    popup.offerStop([&stops] { ++stops; });
    QVERIFY(button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("中止"));
    QCOMPARE(popup.size(), QSize(320, 126));
    button->click();
    button->click();
    QCOMPARE(stops, 1);
    QVERIFY(!button->isEnabled());
    popup.offerStop({});
    QVERIFY(!button->isVisible());
    QCOMPARE(popup.size(), QSize(320, 90));
    // The next request's offer finds the button ready again.
    popup.offerStop([&stops] { ++stops; });
    QVERIFY(button->isEnabled());
    button->click();
    QCOMPARE(stops, 2);
    popup.offerStop({});
    popup.closeWait();
}

// A fetch during a large send: the popup is one, and the fetch's end leaves it,
// with 中止 for the send, until the send has ended too.
void TransferProgressTest::twoRequestsShareThePopup() {
    TFormMessage popup;
    auto* button = popup.findChild<QPushButton*>("BtStop");
    const std::string caption = vmtest::sj("実行中　しばらくお待ちください");
    int sendStops = 0;
    popup.showWait(caption);
    popup.offerStop([&sendStops] { ++sendStops; });
    popup.showWait(caption);
    popup.offerStop([] {});
    // The fetch ends.
    popup.offerStop({});
    popup.closeWait();
    QVERIFY(popup.isVisible());
    QVERIFY(button->isVisible());
    button->click();
    QCOMPARE(sendStops, 1);
    popup.offerStop({});
    popup.closeWait();
    QVERIFY(!popup.isVisible());
    QVERIFY(!button->isVisible());
}

// The send's note ("may have arrived") goes with the send, while a download
// beside it keeps the popup up.
void TransferProgressTest::anEmptyNoteTakesTheNoteBack() {
    TFormMessage popup;
    auto* label = popup.findChild<QLabel*>("LabelMessage");
    const QString usual = label->text();
    const std::string caption = vmtest::sj("実行中　しばらくお待ちください");
    popup.showWait(caption);
    popup.showNote(vmtest::sj("送信済みで応答を待っています"));
    popup.showWait(caption);
    QCOMPARE(label->text(), QStringLiteral("送信済みで応答を待っています"));
    popup.showNote({});
    popup.closeWait();
    QVERIFY(popup.isVisible());
    QCOMPARE(label->text(), usual);
    QCOMPARE(popup.size(), QSize(320, 90));
    popup.closeWait();
}

void TransferProgressTest::transfer_data() {
    QTest::addColumn<QString>("what");     // send | fetch | attachment
    QTest::addColumn<int>("size");         // the file sent or received
    QTest::addColumn<bool>("withLength");  // the answer says its length
    QTest::addColumn<bool>("bar");         // a bar is expected
    QTest::addColumn<int>("lastMaximum");  // 0: the request body as the server read it
    QTest::addColumn<QString>("lastLabel");
    QTest::addColumn<QStringList>("events");

    const QString caption = QStringLiteral("show:実行中　しばらくお待ちください");
    const QStringList shown{caption, "close"};
    // An upload counts what the kernel took, and on loopback its send buffer
    // takes up to 4 MB (tcp_wmem) at once: the file is larger, so the
    // transfer is still under way when the server holds it.
    QTest::newRow("sending an 8 MB file")
        << "send" << 8 * kMiB << true << true << 0 << "送信中 8.0 MB / 8.0 MB" << shown;
    QTest::newRow("a fetch answer of 3 MB")
        << "fetch" << 3 * kMiB << true << true << 3 * kMiB << "受信中 3.0 MB / 3.0 MB" << shown;
    QTest::newRow("an attachment of 3 MB: the popup comes up for it")
        << "attachment" << 3 * kMiB << true << true << 3 * kMiB << "受信中 3.0 MB / 3.0 MB"
        << shown;
    QTest::newRow("an attachment of unknown size: busy bar, then full")
        << "attachment" << 3 * kMiB << false << true << 3 * kMiB << "受信中 3.0 MB / 3.0 MB"
        << shown;
    QTest::newRow("sending a 100 KB file: no bar")
        << "send" << 100 * 1024 << true << false << 0 << "" << shown;
    QTest::newRow("an attachment of 100 KB: no popup")
        << "attachment" << 100 * 1024 << true << false << 0 << "" << QStringList{};
}

void TransferProgressTest::transfer() {
    QFETCH(QString, what);
    QFETCH(int, size);
    QFETCH(bool, withLength);
    QFETCH(bool, bar);
    QFETCH(int, lastMaximum);
    QFETCH(QString, lastLabel);
    QFETCH(QStringList, events);

    if (what == "send" && bar && SendBufferLimit() > 4 * kMiB)
        QSKIP("this machine's loopback send buffer could take the whole upload at once");
    WatchedPopup watched;
    QTemporaryDir dir;
    const QByteArray content = Pattern(size);
    // The server holds a large transfer midway until the popup has shown it.
    std::atomic<bool> heldMidway{false};
    std::atomic<bool> gateOpened{false};
    const auto holdAt = [&](size_t moved, size_t at) {
        if (!bar || moved < at || heldMidway.exchange(true)) return;
        gateOpened = watched.midway.wait();
    };
    const bool upload = what == "send";
    std::string answer;
    if (what == "send")
        answer = LoopbackServer::Http(200, "x\tOK(PGM)\r\n" + vmtest::sj("送信受付完了"));
    if (what == "fetch") answer = Answer("x\tOK(PGM)\r\n" + content.left(size - 11), withLength);
    if (what == "attachment") answer = Answer(content, withLength);
    LoopbackServer server(
        [&](const std::string&) {
            LoopbackServer::Reply r{answer};
            if (!upload) {
                r.block = 256 * 1024;
                r.afterBlock = [&](size_t sent) { holdAt(sent, 3 * kMiB / 2); };
            }
            return r;
        },
        // A small window keeps the client from sending far ahead of the reading.
        [&](size_t received) {
            if (upload) holdAt(received, kMiB);
        },
        64 * 1024);

    CurlTransport curl;
    std::vector<std::string> tenpu;
    ServiceClient client(curl, tenpu);
    client.setWaitIndicator(&watched);
    QElapsedTimer clock;
    clock.start();
    std::string body;
    std::string status;
    if (what == "send") {
        const QString file = dir.filePath("big.bin");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        tenpu.push_back(file.toStdString());
        QVERIFY(client.SendHTTP("SENDWIN", server.host(),
                                {"FROMHOST=h", "FROMUSER=u", "COMMAND=SENDWIN"}, body, status));
        QCOMPARE(vmtest::B(body), vmtest::B(vmtest::sj("送信受付完了")));
    } else if (what == "fetch") {
        QVERIFY(client.SendHTTP("GET", server.host(), {"COMMAND=GET"}, body, status));
        QVERIFY(vmtest::B(body) == content.left(size - 11));
    } else {
        AttachmentDownloader downloader(client, dir.path().toStdString());
        downloader.setWaitIndicator(&watched);
        std::string msg;
        downloader.DownloadTenpu(server.host(), "u7", "1", "big.bin", msg);
        QCOMPARE(msg, std::string());
        const QStringList files = QDir(dir.filePath("ATTACH")).entryList({"big*"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile f(dir.filePath("ATTACH/" + files.first()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == content);
    }
    const qint64 elapsedMs = clock.elapsed();

    QVERIFY(watched.allOnPopupThread);
    QCOMPARE(watched.events, events);
    // A small download never brings up the popup, so it hears of none.
    QCOMPARE(watched.seen.isEmpty(), events.isEmpty());
    // At most one report per tenth of a second, and the last one.
    QVERIFY2(watched.seen.size() <= elapsedMs / 100 + 2,
             qPrintable(QString("%1 reports in %2 ms").arg(watched.seen.size()).arg(elapsedMs)));
    const Seen after = watched.now();
    QVERIFY(!watched.popup.isVisible());
    QVERIFY(!after.bar);
    QCOMPARE(after.size, QSize(320, 90));
    if (!bar) {
        for (const Seen& s : watched.seen) {
            QVERIFY(!s.bar);
            QCOMPARE(s.size, QSize(320, 90));
        }
        return;
    }
    QVERIFY2(gateOpened, "the popup never showed the transfer midway");
    if (lastMaximum == 0) {
        const std::string raw = server.requests().at(0);
        lastMaximum = static_cast<int>(raw.size() - raw.find("\r\n\r\n") - 4);
        QVERIFY(lastMaximum > size);
    }
    int previous = 0;
    for (const Seen& s : watched.seen) {
        if (!s.bar || s.maximum == 0) continue;  // not yet shown, or busy
        QVERIFY2(s.value >= previous, "the bar went back");
        previous = s.value;
    }
    const Seen& last = watched.seen.last();
    QVERIFY(last.bar);
    QCOMPARE(last.maximum, lastMaximum);
    QCOMPARE(last.value, lastMaximum);
    QCOMPARE(last.label, lastLabel);
    QCOMPARE(last.size, QSize(320, 140));
    const bool busySeen = std::any_of(watched.seen.begin(), watched.seen.end(),
                                      [](const Seen& s) { return s.bar && s.maximum == 0; });
    QCOMPARE(busySeen, !withLength);
}

void TransferProgressTest::oneReport_data() {
    QTest::addColumn<long long>("moved");
    QTest::addColumn<long long>("total");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maximum");  // 0: busy
    QTest::newRow("100 KB") << 102400LL << 102400LL << false << 0 << 0;
    QTest::newRow("exactly 1 MB is not more than 1 MB") << 0LL << 1048576LL << false << 0 << 0;
    QTest::newRow("a byte over 1 MB") << 0LL << 1048577LL << true << 0 << 1048577;
    QTest::newRow("unknown total, 1 MB so far") << 1048576LL << -1LL << false << 0 << 0;
    QTest::newRow("unknown total, past 1 MB: busy") << 1048577LL << -1LL << true << 0 << 0;
    QTest::newRow("3 GB, counted in steps of two bytes")
        << 1610612736LL << 3221225472LL << true << 805306368 << 1610612736;
}

void TransferProgressTest::oneReport() {
    QFETCH(long long, moved);
    QFETCH(long long, total);
    QFETCH(bool, bar);
    QFETCH(int, value);
    QFETCH(int, maximum);
    WatchedPopup watched;
    watched.popup.showWait(vmtest::sj("実行中　しばらくお待ちください"));
    watched.showProgress(TransferProgress{Direction::Download, moved, total});
    const Seen s = watched.seen.last();
    QCOMPARE(s.bar, bar);
    QCOMPARE(s.size, bar ? QSize(320, 140) : QSize(320, 90));
    QCOMPARE(watched.popup.windowTitle(), QStringLiteral("実行中　しばらくお待ちください"));
    if (!bar) return;
    QCOMPARE(s.maximum, maximum);
    if (maximum > 0) QCOMPARE(s.value, value);
}

void TransferProgressTest::transferText_data() {
    QTest::addColumn<bool>("upload");
    QTest::addColumn<long long>("moved");
    QTest::addColumn<long long>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("upload under way") << true << 524288LL << 3145728LL << "送信中 0.5 MB / 3.0 MB";
    QTest::newRow("a byte short of the end does not look done")
        << false << 3145727LL << 3145728LL << "受信中 2.9 MB / 3.0 MB";
    QTest::newRow("the total to the nearest tenth")
        << true << 0LL << 1258291LL << "送信中 0.0 MB / 1.2 MB";
    QTest::newRow("total unknown") << false << 1572864LL << -1LL << "受信中 1.5 MB";
    QTest::newRow("gigabytes") << false << 1610612736LL << 3221225472LL << "受信中 1.5 GB / 3.0 GB";
}

void TransferProgressTest::transferText() {
    QFETCH(bool, upload);
    QFETCH(long long, moved);
    QFETCH(long long, total);
    QFETCH(QString, text);
    QCOMPARE(TransferText({upload ? Direction::Upload : Direction::Download, moved, total}), text);
}

QTEST_MAIN(TransferProgressTest)
#include "tst_transfer_progress.moc"
