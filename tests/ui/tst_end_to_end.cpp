// The whole client against a real velmora-service on loopback: the windows as
// the program creates them, the real transport, a member who signs in,
// fetches, reads a message and finds its attachment.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include "MainWindowFixture.h"
#include "attach/TFormTenpu.h"
#include "compose/TFormNewMsg.h"
#include "core/Clock.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "service/ServiceFixture.h"
#include "ui/AppWindows.h"
#include "ui/MessageListModel.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
}

// One member's client: its own folder, settings and windows, signed in.
struct Client {
    vmtest::MainWindowFixture f;
    std::unique_ptr<SecretBox> box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;
    TFormNewMsg& compose = *windows.newMsg;

    Client(const vmtest::ServiceWorld& world, const char* nick, const char* password) {
        main.show();
        Type(main.findChild<QLineEdit*>("EdDirectoryHost"), QString::fromStdString(world.host()));
        Type(main.findChild<QLineEdit*>("EdSiteName"), "demo");
        Type(main.findChild<QLineEdit*>("EdNickname"), nick);
        Type(main.findChild<QLineEdit*>("EdPassword"), password);
        main.BtSetsuzokuClick();
    }
    // A main window destroyed while shown redraws its list from a table
    // already gone; the program hides it first, and so does the test.
    ~Client() { main.hide(); }
    template <typename T>
    T* part(const char* name) {
        return compose.findChild<T*>(QString::fromLatin1(name));
    }
    const TArMastData& record(int row) { return main.store().at(row); }
    void showRow(int listRow) {
        auto* list = main.findChild<QTreeView*>("LViewData");
        list->setCurrentIndex(main.listModel().index(listRow, 0));
        main.LViewDataClick();
    }
};

}  // namespace

class TstEndToEnd : public QObject {
    Q_OBJECT
  private slots:
    void signInFetchReadAndFindAttachment();
    void sendReceiveAndReplyToAll();
};

void TstEndToEnd::signInFetchReadAndFindAttachment() {
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    // A name dated with the current year keeps its name on download, so the
    // viewer can list it.
    const std::string year = std::to_string(LocalNow().tm_year + 1900);
    const std::string attachName = sj("資料_") + year + ".txt";
    const std::string content = sj("添付の中身\r\n");
    auto sent = vmtest::PostMultipart(
        world.port(),
        vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo", "2026/03/01 10:00:00",
                           sj("ようこそ"), sj("本文一行目\r\n二行目")),
        {{sj("C:\\書類\\") + attachName, content}});
    QVERIFY2(sent.ok(), sent.content.constData());

    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;
    auto child = [&](const char* name) { return main.findChild<QWidget*>(name); };

    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Type(main.findChild<QLineEdit*>("EdDirectoryHost"), QString::fromStdString(world.host()));
    Type(main.findChild<QLineEdit*>("EdSiteName"), "demo");
    Type(main.findChild<QLineEdit*>("EdNickname"), "taro");
    Type(main.findChild<QLineEdit*>("EdPassword"), "taro-pw");

    main.BtSetsuzokuClick();
    QCOMPARE(main.findChild<QLabel*>("LabelHost")->text(), QString::fromStdString(world.host()));
    QVERIFY(!main.findChild<QLabel*>("LabelSysUser")->text().isEmpty());
    QCOMPARE(f.stored(settings::kSetting, settings::kLabelHost).toString(),
             QString::fromStdString(world.host()));

    main.BtGetClick();
    QCOMPARE(main.store().MasterCount(), 1);
    QVERIFY(main.timer1Enabled());
    QCOMPARE(QDir(f.path("ATTACH")).entryList(QDir::Files),
             QStringList{QString::fromStdString(Cp932ToUtf8(attachName))});
    QCOMPARE(main.selectedTreeNode(), 1);
    QCOMPARE(main.listModel().rowCount(), 1);

    auto* list = main.findChild<QTreeView*>("LViewData");
    list->setCurrentIndex(main.listModel().index(0, 0));
    main.LViewDataClick();
    QCOMPARE(main.findChild<QLabel*>("LabelTitle")->text(), QString("ようこそ"));
    QCOMPARE(B(main.store().at(0)[slot::Folder]), B(texts().folderNames[2]));
    QVERIFY(child("BtTenpu")->isVisibleTo(&main));

    main.BtTenpuClick();
    auto* items = windows.tenpu->findChild<QListWidget*>("LViewTenpu");
    QCOMPARE(items->count(), 1);
    QCOMPARE(items->item(0)->text(), QString::fromStdString(Cp932ToUtf8(attachName)));

    // Nothing new the second time, and the table stays as it was.
    main.BtGetClick();
    QCOMPARE(main.store().MasterCount(), 1);
    QCOMPARE(main.statusText(), QString("新着メッセージ無し"));
}

void TstEndToEnd::sendReceiveAndReplyToAll() {
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    world.addMember(demo, "jiro", "jiro-pw");
    // A name dated with the current year keeps its name on download.
    const QString year = QString::number(LocalNow().tm_year + 1900);
    const QString attachName = "議事録_" + year + ".txt";
    static const char kBytes[] = "\x00\x01\xff\r\n\x82\xa0 bytes as they are";
    const QByteArray content(kBytes, sizeof kBytes - 1);
    QTemporaryDir files;
    const QString path = files.filePath(attachName);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    Client taro(world, "taro", "taro-pw");
    taro.main.TenpuList().push_back(QFile::encodeName(path).toStdString());
    taro.main.BtNewClick();
    taro.part<QLineEdit>("EditAtesaki")->setText("hanako%demo　jiro％demo");
    taro.part<QLineEdit>("EditTitle")->setText("会議の件");
    taro.part<QPlainTextEdit>("MemoHonbun")->setPlainText("一行目\n二行目");
    taro.part<QPushButton>("SpeedButton1")->click();
    QCOMPARE(taro.compose.statusText(), QString("2 件の宛先に送信しました"));
    QCOMPARE(taro.main.store().MasterCount(), 1);
    QCOMPARE(B(taro.record(0)[slot::Folder]), B(sj("送信箱")));
    QCOMPARE(B(taro.record(0)[slot::ToName]), QByteArray("hanako%demo,jiro%demo"));
    QCOMPARE(taro.main.selectedTreeNode(), 3);
    QCOMPARE(taro.main.listModel().rowCount(), 1);
    taro.main.TenpuList().clear();

    Client hanako(world, "hanako", "hanako-pw");
    hanako.main.BtGetClick();
    QCOMPARE(hanako.main.store().MasterCount(), 1);
    const TArMastData& got = hanako.record(0);
    QCOMPARE(B(got[slot::Title]), B(sj("会議の件")));
    QCOMPARE(B(UnescapeField(got[slot::Honbun])), B(sj("一行目\r\n二行目")));
    QCOMPARE(B(got[slot::FromDate]), B(taro.record(0)[slot::FromDate]));
    QDir attach(hanako.f.path("ATTACH"));
    QCOMPARE(attach.entryList(QDir::Files), QStringList{attachName});
    QFile downloaded(attach.filePath(attachName));
    QVERIFY(downloaded.open(QIODevice::ReadOnly));
    QCOMPARE(downloaded.readAll(), content);

    hanako.showRow(0);
    hanako.main.findChild<QToolButton*>("BtAll")->click();
    QCOMPARE(hanako.part<QLineEdit>("EditAtesaki")->text(),
             QString("taro%demo,hanako%demo,jiro%demo"));
    QCOMPARE(hanako.part<QLineEdit>("EditTitle")->text(), QString("Re: 会議の件"));
    hanako.part<QPushButton>("SpeedButton1")->click();
    QCOMPARE(hanako.main.store().MasterCount(), 2);
    QCOMPARE(B(hanako.record(1)[slot::Folder]), B(sj("送信箱")));

    taro.main.BtGetClick();
    QCOMPARE(taro.main.store().MasterCount(), 2);
    const TArMastData& reply = taro.record(1);
    QCOMPARE(B(reply[slot::FromName]), QByteArray("hanako"));
    QCOMPARE(B(reply[slot::Title]), B(sj("Re: 会議の件")));
    QCOMPARE(B(UnescapeField(reply[slot::Honbun])), B(sj(">一行目\r\n>二行目")));

    // jiro got both messages as well.
    const auto jiro = vmtest::PostForm(world.port(), "WbMessage.exe?",
                                       vmtest::FetchFields(false, demo, "jiro", "jiro-pw"));
    QVERIFY2(jiro.ok(), jiro.content.constData());
    QCOMPARE(vmtest::Lines(jiro.body()).size(), size_t(2));
}

QTEST_MAIN(TstEndToEnd)
#include "tst_end_to_end.moc"
