// The whole client against a real velmora-service on loopback: the windows as
// the program creates them, the real transport, a member who signs in,
// fetches, reads a message and finds its attachment.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "Database.h"
#include "MainWindowFixture.h"
#include "attach/TFormTenpu.h"
#include "claim/TFormClaim.h"
#include "core/Clock.h"
#include "core/Texts.h"
#include "service/ServiceFixture.h"
#include "support/ModalSteps.h"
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

// Shows the main window and signs taro in at the world's directory.
void SignInAsTaro(TFormMain& main, vmtest::ServiceWorld& world) {
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Type(main.findChild<QLineEdit*>("EdDirectoryHost"), QString::fromStdString(world.host()));
    Type(main.findChild<QLineEdit*>("EdSiteName"), "demo");
    Type(main.findChild<QLineEdit*>("EdNickname"), "taro");
    Type(main.findChild<QLineEdit*>("EdPassword"), "taro-pw");
    main.BtSetsuzokuClick();
}

}  // namespace

class TstEndToEnd : public QObject {
    Q_OBJECT
  private slots:
    void signInFetchReadAndFindAttachment();
    void reportAMessageAndListSites();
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

    SignInAsTaro(main, world);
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

    // A refused fetch says why, and 最終チェック時刻 stays at the last check
    // the service answered.
    auto* jikoku = main.findChild<QLabel*>("LabelJikoku");
    jikoku->setText(QStringLiteral("2026/03/01 09:00:01"));
    main.connection().curPass = "wrong-pw";
    main.BtGetClick();
    QCOMPARE(main.statusText(), QString("ニックネームまたはパスワードが違います"));
    QCOMPARE(jikoku->text(), QString("2026/03/01 09:00:01"));
    QCOMPARE(main.store().MasterCount(), 1);
}

// taro reports a message from hanako; the directory keeps the claim. Then he
// looks up the public sites.
void TstEndToEnd::reportAMessageAndListSites() {
    vmtest::ServiceWorld world;
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addSite("hidden", 0, {}, false);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    auto sent =
        vmtest::PostForm(world.port(), "WbMessage.exe?",
                         vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                            "2026/03/01 10:00:00", sj("広告"), sj("買いませんか")));
    QVERIFY2(sent.ok(), sent.content.constData());

    vmtest::MainWindowFixture f;
    auto box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;
    SignInAsTaro(main, world);
    main.BtGetClick();
    QCOMPARE(main.store().MasterCount(), 1);
    main.findChild<QTreeView*>("LViewData")->setCurrentIndex(main.listModel().index(0, 0));
    main.LViewDataClick();
    const TArMastData before = main.store().at(0);

    TFormClaim& claim = *windows.claim;
    vmtest::ModalSteps steps;
    steps.when<TFormClaim>([&](TFormClaim*) {
        claim.findChild<QCheckBox*>("CkKankei")->setChecked(true);
        claim.findChild<QPlainTextEdit*>("MemoComment")->setPlainText("知らない人です");
        claim.findChild<QPushButton*>("Button1")->click();
    });
    main.BtClaimClick();
    QCOMPARE(steps.ran, 1);
    QCOMPARE(main.statusText(), QString("報告完了"));
    QCOMPARE(main.store().MasterCount(), 1);
    QVERIFY(main.store().at(0) == before);

    service::Database db(service::Database::FileIn(world.dataDir()));
    service::Statement st(db.handle(),
                          "SELECT from_name, from_date, title, kankei, claim, comment, to_name "
                          "FROM claims");
    QVERIFY(st.step());
    QCOMPARE(B(st.bytes(0)), B(before[slot::FromName]));
    QCOMPARE(B(st.bytes(1)), B(before[slot::Soushinbi]));
    QCOMPARE(B(st.bytes(2)), B(sj("広告")));
    QCOMPARE(B(st.bytes(3)), B(sj("知人")));
    QCOMPARE(B(st.bytes(4)), B(sj("関係不正")) + "\t");
    QCOMPARE(B(st.bytes(5)), B(sj("知らない人です")));
    QCOMPARE(B(st.bytes(6)), B(before[slot::ToName]));
    QVERIFY(!st.step());

    main.G1Click();
    QCOMPARE(main.findChild<QPlainTextEdit*>("MemoHonbun")->toPlainText(),
             QString("(公開サイト一覧)demo\n"));
    QCOMPARE(main.statusText(), QString("取得完了"));
}

QTEST_MAIN(TstEndToEnd)
#include "tst_end_to_end.moc"
