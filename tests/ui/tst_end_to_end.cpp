// The whole client against a real velmora-service on loopback: the windows as
// the program creates them, the real transport, a member who signs in,
// fetches, reads a message and finds its attachment.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "MainWindowFixture.h"
#include "attach/TFormTenpu.h"
#include "core/Clock.h"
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

}  // namespace

class TstEndToEnd : public QObject {
    Q_OBJECT
  private slots:
    void signInFetchReadAndFindAttachment();
};

void TstEndToEnd::signInFetchReadAndFindAttachment() {
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    // A name dated with the current year keeps its name on download; an
    // undated one gets a stamped name. The viewer lists both.
    const std::string year = std::to_string(LocalNow().tm_year + 1900);
    const std::string attachName = sj("資料_") + year + ".txt";
    const std::string content = sj("添付の中身\r\n");
    auto sent = vmtest::PostMultipart(
        world.port(),
        vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo", "2026/03/01 10:00:00",
                           sj("ようこそ"), sj("本文一行目\r\n二行目")),
        {{sj("C:\\書類\\") + attachName, content}, {sj("C:\\書類\\見積.pdf"), "quote"}});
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
    // An undated name is stored under a stamped name, and is listed all the same.
    QCOMPARE(QDir(f.path("ATTACH")).entryList(QDir::Files).size(), 2);
    QVERIFY(QFile::exists(f.path("ATTACH/" + QString::fromStdString(Cp932ToUtf8(attachName)))));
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
    QCOMPARE(items->count(), 2);
    QCOMPARE(items->item(0)->text(), QString::fromStdString(Cp932ToUtf8(attachName)));
    QCOMPARE(items->item(1)->text(), QString("見積.pdf"));

    // Nothing new the second time, and the table stays as it was.
    main.BtGetClick();
    QCOMPARE(main.store().MasterCount(), 1);
    QCOMPARE(main.statusText(), QString("新着メッセージ無し"));
}

QTEST_MAIN(TstEndToEnd)
#include "tst_end_to_end.moc"
