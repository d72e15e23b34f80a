// A fetch end to end: a member signs in and fetches from a real velmora-service
// over loopback through the real transport; the message sent to it lands in
// the inbox and its attachments in ATTACH, whatever their names, where the
// attachment window finds each message's own files; a second fetch adds nothing.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "attach/TFormTenpu.h"
#include "attachfiles/AttachIndex.h"
#include "attachfiles/AttachmentDownloader.h"
#include "core/Texts.h"
#include "service/ServiceFixture.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/Jobs.h"
#include "support/RecordingLogSink.h"
#include "support/ServiceAccount.h"
#include "widgets/SettingsKey.h"

using namespace vmtest;
using vm::slot::Folder;

namespace {

// The real transport, counting the attachment downloads and failing those
// whose address holds `failing`, as a download cut short.
struct GateTransport : vm::HttpTransport {
    vm::HttpResult post(const vm::HttpPost& request) override { return real.post(request); }
    vm::HttpResult get(const std::string& url) override {
        gets << QString::fromStdString(url).section("FILE=", 1).section('&', 0, 0);
        if (!failing.empty() && url.find(failing) != std::string::npos) return {};
        return real.get(url);
    }
    vm::CurlTransport real;
    std::string failing;
    QStringList gets;  // the FILE of each download asked for
};

// A member's client that downloads attachments as the main window wires it.
struct Client : ServiceAccountOn<GateTransport> {
    vm::AttachmentDownloader downloader{client, dir.path().toStdString()};

    Client() {
        fetch->setDownloader(
            [this](const std::string& host, const std::string& user, const std::string& no,
                   const std::string& names,
                   std::string& msg) { downloader.DownloadTenpu(host, user, no, names, msg); });
        fetch->setMissingDownloader(
            [this](const std::string& host, const std::string& user, const std::string& no,
                   const std::string& names,
                   std::string& msg) { downloader.DownloadMissing(host, user, no, names, msg); });
    }
    // The content of the attachment `name` of row `row` as the attachment
    // window finds it; "(none)" when it finds no file.
    QByteArray attachment(int row, const std::string& name) const {
        const vm::AttachIndex index(dir.filePath("ATTACH").toStdString());
        const vm::RecordView r = store->at(row);
        QFile f(QString::fromStdString(
            index.find(std::string(r[vm::slot::ToUser]), std::string(r[vm::slot::ToNo]), name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    QStringList attachments() const {
        QStringList files = QDir(dir.filePath("ATTACH")).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(vm::AttachIndex::kFileName);
        files.removeAll(vm::AttachmentDownloader::kMissingFileName);
        return files;
    }
};

// The attachment window over a client's table, opening files into `opened`.
struct Viewer {
    explicit Viewer(Client& c) : w(vm::SettingsFile(c.dir.filePath("Velmora.conf"))) {
        w.link(*c.store, sendList, c.dir.path().toStdString());
        w.setFileOpener([this](const QUrl& u) {
            QFile f(u.toLocalFile());
            opened << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)"));
            return true;
        });
    }
    QStringList captions() {
        auto* list = w.findChild<QListWidget*>("LViewTenpu");
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // Opens every listed attachment in turn.
    void openAll() {
        auto* list = w.findChild<QListWidget*>("LViewTenpu");
        for (int i = 0; i < list->count(); ++i) {
            list->clearSelection();
            list->item(i)->setSelected(true);
            w.LViewTenpuDblClick();
        }
    }
    std::vector<std::string> sendList;
    vm::TFormTenpu w;
    QList<QByteArray> opened;
};

// A service with the site demo and its members taro and hanako.
struct DemoWorld {
    ServiceWorld w;
    vm::service::Site demo = w.addSite("demo", 0, {}, true);
    DemoWorld() {
        w.addMember(demo, "taro", "taro-pw");
        w.addMember(demo, "hanako", "hanako-pw");
    }
};

Fields OneTo(const vm::service::Site& demo, const char* fromDate, const char* title) {
    return SendFields(demo, "hanako", "hanako-pw", "taro%demo", fromDate, title);
}

}  // namespace

class FetchServiceTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void messageWithAttachmentArrivesOnce_data() {
        QTest::addColumn<bool>("nokosu");
        QTest::newRow("kept on the site") << true;
        QTest::newRow("removed from the site") << false;
    }
    void messageWithAttachmentArrivesOnce() {
        QFETCH(bool, nokosu);
        ServiceWorld w;
        const vm::service::Site demo = w.addSite("demo", 0, {}, true);
        w.addMember(demo, "taro", "taro-pw");
        w.addMember(demo, "hanako", "hanako-pw");
        const std::string content = sj("ようこそ。\r\n添付ファイルです。\r\n");
        Reply sent = PostMultipart(w.port(),
                                   SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                              "2026/03/01 10:00:00", sj("ようこそ")),
                                   {{sj("C:\\書類\\はじめに.txt"), content}});
        QVERIFY2(sent.ok(), sent.content.constData());

        FixedClock clock(2026, 3, 15, 14, 30, 5);
        Client c;
        c.conn.nokosu = nokosu;
        QVERIFY2(c.signIn(w.host(), "taro", "taro-pw"), c.message.c_str());
        std::string msg;

        RecordingLogSink log;
        c.fetch->SaishinShutoku(true, msg);
        // A download that went well leaves no empty trace line.
        QVERIFY(!log.contains(""));
        QCOMPARE(c.store->MasterCount(), 1);
        const vm::RecordView rec = c.store->at(0);
        QCOMPARE(B(rec[Folder]), B(vm::texts().folderNames[vm::kInbox]));
        QCOMPARE(B(rec[vm::slot::FromName]), QByteArray("hanako"));
        QCOMPARE(B(rec[vm::slot::Title]), B(sj("ようこそ")));
        QCOMPARE(B(rec[vm::slot::Tenpu]), B(sj("はじめに.txt")));
        QCOMPARE(c.attachments(), QStringList{"はじめに_20260315143005.txt"});
        QFile file(c.dir.filePath("ATTACH/はじめに_20260315143005.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), B(content));
        QVERIFY(c.view.timerOn);

        c.view.timerOn = false;
        c.fetch->SaishinShutoku(true, msg);
        QCOMPARE(c.store->MasterCount(), 1);
        QCOMPARE(c.attachments().size(), 1);
        QCOMPARE(c.view.status, B(sj("新着メッセージ無し")));
        QVERIFY(c.view.timerOn);
    }

    // Each name goes through the query so that the service reads it back as
    // it was, and the file arrives byte for byte.
    void oddNamesDownloadWhole_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("fragment sign") << "a#b.txt";
        QTest::newRow("ampersand") << "a&b.txt";
        QTest::newRow("ampersand and field name") << "a&TOUSER=x.txt";
        QTest::newRow("percent sign") << "100%.txt";
        QTest::newRow("percent sign and two hex digits, Japanese") << "予算%41.txt";
        QTest::newRow("plus sign") << "a+b.txt";
        QTest::newRow("question mark") << "why?.txt";
        QTest::newRow("blank") << "a b.txt";
        QTest::newRow("Japanese with a trail byte 5C") << "表 ソフト.txt";
        QTest::newRow("equals sign") << "a=b.txt";
    }
    void oddNamesDownloadWhole() {
        QFETCH(QString, name);
        DemoWorld dw;
        ServiceWorld& w = dw.w;
        const std::string content("\x00\x01%41\r\n\xff end", 12);
        const std::string nameSj = sj(name.toUtf8().constData());
        Reply sent = PostMultipart(w.port(), OneTo(dw.demo, "2026/03/01 10:00:00", "t"),
                                   {{"C:\\docs\\" + nameSj, content}});
        QVERIFY2(sent.ok(), sent.content.constData());

        FixedClock clock(2026, 3, 15, 14, 30, 5);
        Client c;
        QVERIFY2(c.signIn(w.host(), "taro", "taro-pw"), c.message.c_str());
        std::string msg;
        RecordingLogSink log;
        c.fetch->SaishinShutoku(true, msg);
        QCOMPARE(c.store->MasterCount(), 1);
        QCOMPARE(B(c.store->at(0)[vm::slot::Tenpu]), B(nameSj));
        QVERIFY(!log.contains(vm::texts().setsuzokuError));
        QCOMPARE(c.attachments().size(), 1);
        QFile file(c.dir.filePath("ATTACH/" + c.attachments()[0]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), B(content));
    }

    // Undated names are stored under stamped names; the window still lists,
    // opens and saves each message's own files.
    void receivedAttachmentsOpenTheirOwnBytes() {
        DemoWorld dw;
        ServiceWorld& w = dw.w;
        Reply first = PostMultipart(w.port(), OneTo(dw.demo, "2026/03/01 10:00:00", "first"),
                                    {{sj("C:\\見積.pdf"), "quote"},
                                     {"C:\\photo.jpg", "first photo"},
                                     {"C:\\report_2025.txt", "last year"}});
        QVERIFY2(first.ok(), first.content.constData());
        Reply second = PostMultipart(w.port(), OneTo(dw.demo, "2026/03/01 10:05:00", "second"),
                                     {{"D:\\photo.jpg", "second photo"}});
        QVERIFY2(second.ok(), second.content.constData());

        FixedClock clock(2026, 3, 15, 14, 30, 5);
        Client c;
        QVERIFY2(c.signIn(w.host(), "taro", "taro-pw"), c.message.c_str());
        std::string msg;
        c.fetch->SaishinShutoku(true, msg);
        QCOMPARE(c.store->MasterCount(), 2);
        QCOMPARE(c.attachments().size(), 4);

        Viewer v(c);
        QVERIFY(v.w.ShowTenpu(0));
        QCOMPARE(v.captions(), (QStringList{"見積.pdf", "photo.jpg", "report_2025.txt"}));
        v.openAll();
        QCOMPARE(v.opened, (QList<QByteArray>{"quote", "first photo", "last year"}));

        v.opened.clear();
        QVERIFY(v.w.ShowTenpu(1));
        QCOMPARE(v.captions(), QStringList{"photo.jpg"});
        v.openAll();
        QCOMPARE(v.opened, QList<QByteArray>{"second photo"});

        // Saved under a chosen name: the second message's photo.
        const QString dest = c.dir.filePath("saved.jpg");
        QStringList offered;
        v.w.setSaveDialog([&](QWidget*, const QString& n) {
            offered << n;
            return dest;
        });
        v.w.SaveTenpuAs();
        QVERIFY(vmtest::JobsEnded());
        QCOMPARE(offered, QStringList{"photo.jpg"});
        QCOMPARE(v.w.statusText(), "保存完了:" + dest);
        QFile saved(dest);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("second photo"));
    }

    // A copy answered again (GETDEL answers it once more, GET every time) is
    // not added again, but the files its first fetch could not download come
    // then; files already there are not asked for again.
    void answeredAgainFetchesOnlyMissingFiles_data() {
        QTest::addColumn<bool>("nokosu");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("fetchedAgain");
        QTest::newRow("one download failed, removed from the site")
            << false << "b.txt" << QStringList{"b.txt"};
        QTest::newRow("one download failed, kept on the site")
            << true << "b.txt" << QStringList{"b.txt"};
        QTest::newRow("all downloads failed, removed from the site")
            << false << "txt" << QStringList{"a.txt", "b.txt"};
        QTest::newRow("all files there, removed from the site") << false << "" << QStringList{};
        QTest::newRow("all files there, kept on the site") << true << "" << QStringList{};
    }
    void answeredAgainFetchesOnlyMissingFiles() {
        QFETCH(bool, nokosu);
        QFETCH(QString, failing);
        QFETCH(QStringList, fetchedAgain);
        DemoWorld dw;
        Reply sent = PostMultipart(dw.w.port(), OneTo(dw.demo, "2026/03/01 10:00:00", "t"),
                                   {{"C:\\a.txt", "first file"}, {"C:\\b.txt", "second file"}});
        QVERIFY2(sent.ok(), sent.content.constData());

        FixedClock clock(2026, 3, 15, 14, 30, 5);
        Client c;
        c.conn.nokosu = nokosu;
        QVERIFY2(c.signIn(dw.w.host(), "taro", "taro-pw"), c.message.c_str());
        c.transport.failing = failing.toStdString();
        std::string msg;
        c.fetch->SaishinShutoku(true, msg);
        QCOMPARE(c.store->MasterCount(), 1);
        QCOMPARE(c.transport.gets, (QStringList{"a.txt", "b.txt"}));

        c.transport.failing.clear();
        c.transport.gets.clear();
        RecordingLogSink log;
        c.fetch->SaishinShutoku(true, msg);
        QCOMPARE(c.store->MasterCount(), 1);
        QCOMPARE(c.view.status, B(sj("新着メッセージ無し")));
        QCOMPARE(c.transport.gets, fetchedAgain);
        QVERIFY(!log.contains(vm::texts().setsuzokuError));
        QCOMPARE(c.attachment(0, "a.txt"), QByteArray("first file"));
        QCOMPARE(c.attachment(0, "b.txt"), QByteArray("second file"));
        QCOMPARE(c.attachments().size(), 2);

        // Once all are there, answering the copy again downloads nothing.
        c.transport.gets.clear();
        c.fetch->SaishinShutoku(true, msg);
        QCOMPARE(c.transport.gets, QStringList{});
        QCOMPARE(c.attachments().size(), 2);
    }
};

QTEST_MAIN(FetchServiceTest)
#include "store/MasterTable.h"
#include "tst_fetch_service.moc"
