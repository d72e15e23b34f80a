// A fetch end to end: a member signs in and fetches from a real velmora-service
// over loopback through the real transport; the message sent to it lands in
// the inbox and its attachment in ATTACH, and a second fetch adds nothing.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "attach/AttachmentDownloader.h"
#include "core/Texts.h"
#include "protocol/CurlTransport.h"
#include "protocol/FetchOperations.h"
#include "service/ServiceFixture.h"
#include "support/FixedClock.h"

using namespace vmtest;
using vm::slot::Folder;

namespace {

struct TimerView : vm::FetchView {
    void setFetchTime(const std::string&) override {}
    void setStatusText(const std::string& text) override { status = B(text); }
    void showInbox() override {}
    void setTimer1Enabled(bool on) override { timerOn = on; }
    QByteArray status;
    bool timerOn = false;
};

// The client side: one account's state, table and start folder.
struct Client {
    QTemporaryDir startDir;
    vm::CurlTransport transport;
    std::vector<std::string> tenpu;
    vm::ServiceClient client{transport, tenpu};
    vm::Connection conn;
    vm::HostOperations hosts{client, conn, [] {}};
    vm::MasterStore store{startDir.path().toStdString()};
    vm::AttachmentDownloader downloader{transport, startDir.path().toStdString()};
    vm::FetchOperations fetch{client, hosts, conn, store};
    TimerView view;

    Client() {
        fetch.setView(&view);
        fetch.setDownloader(
            [this](const std::string& host, const std::string& user, const std::string& no,
                   const std::string& names,
                   std::string& msg) { downloader.DownloadTenpu(host, user, no, names, msg); });
    }
    QStringList attachments() const {
        return QDir(startDir.filePath("ATTACH")).entryList(QDir::Files | QDir::Hidden);
    }
};

}  // namespace

class FetchServiceTest : public QObject {
    Q_OBJECT

  private slots:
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
        c.client.setDirectoryHost(w.host());
        c.conn.siteName = "demo";
        c.conn.nickname = "taro";
        c.conn.curPass = "taro-pw";
        c.conn.nokosu = nokosu;
        std::string msg;
        QVERIFY2(c.hosts.ExecTest(msg), msg.c_str());

        c.fetch.SaishinShutoku(true, msg);
        QCOMPARE(c.store.MasterCount(), 1);
        const vm::TArMastData& rec = c.store.at(0);
        QCOMPARE(B(rec[Folder]), B(vm::texts().folderNames[1]));
        QCOMPARE(B(rec[vm::slot::FromName]), QByteArray("hanako"));
        QCOMPARE(B(rec[vm::slot::Title]), B(sj("ようこそ")));
        QCOMPARE(B(rec[vm::slot::Tenpu]), B(sj("はじめに.txt")));
        QCOMPARE(c.attachments(), QStringList{"はじめに_20260315143005.txt"});
        QFile file(c.startDir.filePath("ATTACH/はじめに_20260315143005.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), B(content));
        QVERIFY(c.view.timerOn);

        c.view.timerOn = false;
        c.fetch.SaishinShutoku(true, msg);
        QCOMPARE(c.store.MasterCount(), 1);
        QCOMPARE(c.attachments().size(), 1);
        QCOMPARE(c.view.status, B(sj("新着メッセージ無し")));
        QVERIFY(c.view.timerOn);
    }
};

QTEST_GUILESS_MAIN(FetchServiceTest)
#include "tst_fetch_service.moc"
