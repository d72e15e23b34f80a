// The application's own wiring of the transport (the switch the windows
// share, over the real libcurl transport) streams an attachment to its file:
// one larger than any answer the client holds whole arrives whole.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "MainWindowFixture.h"
#include "support/Jobs.h"
#include "support/LoopbackServer.h"
#include "transport/CurlTransport.h"
#include "ui/AppWindows.h"

using namespace vm;
using namespace vmtest;

class AppDownloadTest : public QObject {
    Q_OBJECT
  private slots:
    void attachmentPastTheAnswerBoundArrivesWhole();
};

void AppDownloadTest::attachmentPastTheAnswerBoundArrivesWhole() {
    const long long size = HttpTimeouts{}.maxAnswerBytes + 1024 * 1024;
    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;

    // Columns 1-20 of a fetched message in u7's mailbox (number 12) with
    // the attachment a.txt.
    const std::string line =
        "1\tme\ttitle\tbody\t2026/03/01 10:00:00\t12\thanako\t\t\t\t\t\t\t\t\tu7\t\t\t\ta.txt";
    LoopbackServer server([&](const std::string& raw) {
        if (raw.find("FILE=a.txt") != std::string::npos)
            return LoopbackServer::Streamed({}, size, 'a');
        return LoopbackServer::Reply{LoopbackServer::Http(200, "x\tOK(PGM)\r\n" + line + "\r\n")};
    });
    Connection& c = main.connection();
    c.siteName = "demo";
    c.nickname = "taro";
    c.curPass = "pw";
    c.host = server.host();
    c.sysUser = "u7";
    main.findChild<QLineEdit*>("EdDirectoryHost")->setText(QString::fromStdString(server.host()));
    main.showConnection();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(main.store().MasterCount(), 1);
    const QStringList files = QDir(f.path("ATTACH")).entryList({"a*.txt"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFileInfo(f.path("ATTACH/" + files[0])).size(), size);
}

QTEST_MAIN(AppDownloadTest)
#include "tst_app_download.moc"
