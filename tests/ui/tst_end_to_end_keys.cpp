// The windows as the program creates them, against a real velmora-service on
// loopback, driven through the keyboard and the mouse: the site list from the
// menu while the message list has the focus, a sign-in typed over the
// password mask, and a message to a bare nickname.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "MainWindowFixture.h"
#include "compose/TFormNewMsg.h"
#include "core/Record.h"
#include "core/TextRoutines.h"
#include "mail/MessageListModel.h"
#include "service/ServiceFixture.h"
#include "support/Bytes.h"
#include "support/Jobs.h"
#include "ui/AppWindows.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

// One member's client, shown; signed in by the mouse and the keys: a click
// into each field and the text typed, the password over its mask.
struct Client {
    vmtest::MainWindowFixture f;
    std::unique_ptr<SecretBox> box = f.box();
    AppWindows windows = CreateAppWindows(f.settings(), *box);
    TFormMain& main = *windows.main;

    template <typename T>
    T* child(const char* name) {
        return main.findChild<T*>(QString::fromLatin1(name));
    }
    void typeInto(const char* field, const QString& text) {
        auto* edit = child<QLineEdit>(field);
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
        edit->selectAll();
        if (edit->text() != TFormMain::kPasswordMask) QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // False when the window does not come up; the caller checks it.
    [[nodiscard]] bool signIn(const vmtest::ServiceWorld& world, const char* nick,
                              const char* password) {
        main.show();
        if (!QTest::qWaitForWindowActive(&main)) return false;
        typeInto("EdDirectoryHost", QString::fromStdString(world.host()));
        typeInto("EdSiteName", "demo");
        typeInto("EdNickname", nick);
        auto* password_ = child<QLineEdit>("EdPassword");
        // Only a click: the mask stays selected by nothing, the cursor sits in it.
        QTest::mouseClick(password_, Qt::LeftButton, {}, QPoint(password_->width() / 2, 5));
        QTest::keyClicks(password_, password);
        QTest::mouseClick(child<QPushButton>("BtSetsuzoku"), Qt::LeftButton);
        return vmtest::JobsEnded();
    }
};

// The public site demo with taro and hanako.
vm::service::Site AddDemo(vmtest::ServiceWorld& world) {
    const auto demo = world.addSite("demo", 0, {}, true);
    world.addMember(demo, "taro", "taro-pw");
    world.addMember(demo, "hanako", "hanako-pw");
    return demo;
}

}  // namespace

class TstEndToEndKeys : public QObject {
    Q_OBJECT
  private slots:
    void signInByTypingOverTheMask();
    void siteListFromTheMenuWhileTheListHasTheKeys();
    void bareNicknameReachesTheSendersSite();
};

void TstEndToEndKeys::signInByTypingOverTheMask() {
    vmtest::ServiceWorld world;
    AddDemo(world);
    Client taro;
    QVERIFY(taro.signIn(world, "taro", "taro-pw"));
    QCOMPARE(taro.main.statusText(), QString("サイト「demo」のtaroさんとして接続できました"));
    QCOMPARE(taro.child<QLineEdit>("EdPassword")->text(), TFormMain::kPasswordMask);
    QCOMPARE(taro.child<QLabel>("LabelHost")->text(), QString::fromStdString(world.host()));
    // The mask is back, and typing over it again works the same.
    QTest::keyClicks(taro.child<QLineEdit>("EdPassword"), "wrong");
    taro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.statusText(), QString("ニックネームまたはパスワードが違います"));
}

void TstEndToEndKeys::siteListFromTheMenuWhileTheListHasTheKeys() {
    vmtest::ServiceWorld world;
    const auto demo = AddDemo(world);
    auto sent =
        vmtest::PostForm(world.port(), "WbMessage.exe?",
                         vmtest::SendFields(demo, "hanako", "hanako-pw", "taro%demo",
                                            "2026/03/01 10:00:00", sj("ようこそ"), sj("本文")));
    QVERIFY2(sent.ok(), sent.content.constData());
    Client taro;
    QVERIFY(taro.signIn(world, "taro", "taro-pw"));
    taro.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.listModel().rowCount(), 1);
    auto* list = taro.child<QTreeView>("LViewData");
    list->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(taro.main.listModel().index(0, 0)).center());
    QCOMPARE(taro.child<QLabel>("LabelTitle")->text(), QString("ようこそ"));

    // Alt+S, G as the list sees it: Alt goes down in the list, the menu
    // bar takes S and the open menu takes G, whose item asks the service;
    // then G and Alt go up in the list, which has the focus again.
    QTest::keyPress(list, Qt::Key_Alt);
    taro.main.findChild<QAction*>("MenuSiteGet")->trigger();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.main.statusText(), QString("取得完了"));
    QTest::keyRelease(list, Qt::Key_G, Qt::AltModifier);
    QTest::keyRelease(list, Qt::Key_Alt);
    QCOMPARE(taro.child<QPlainTextEdit>("MemoHonbun")->toPlainText(),
             QString("(公開サイト一覧)\n\ndemo\n"));
    QCOMPARE(taro.child<QLabel>("LabelTitle")->text(), QString());
    QCOMPARE(taro.child<QLabel>("LabelFromID")->text(), QString());
    // Keys pressed in the list still show the message.
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(taro.child<QLabel>("LabelTitle")->text(), QString("ようこそ"));
}

void TstEndToEndKeys::bareNicknameReachesTheSendersSite() {
    vmtest::ServiceWorld world;
    AddDemo(world);
    world.addMember(world.addSite("other", 0, {}, true), "jiro", "jiro-pw");
    Client taro;
    QVERIFY(taro.signIn(world, "taro", "taro-pw"));
    taro.main.BtNewClick();
    TFormNewMsg& compose = *taro.windows.newMsg;
    auto* to = compose.findChild<QLineEdit*>("EditAtesaki");
    to->setText("hanako");
    compose.findChild<QLineEdit*>("EditTitle")->setText("やあ");
    compose.findChild<QPushButton*>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(compose.statusText(), QString("1 件の宛先に送信しました"));
    QCOMPARE(taro.main.store().MasterCount(), 1);
    // Written in full, so a reply to all from another site reaches her too.
    QCOMPARE(B(taro.main.store().at(0)[slot::ToName]), QByteArray("hanako%demo"));

    // jiro is on another site: his bare nickname names nobody on demo.
    to->setText("jiro");
    compose.findChild<QPushButton*>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(compose.statusText(), QString("送信失敗 : 宛先が見つかりません: jiro%demo "
                                           "(宛先は「ニックネーム%サイト名」の形で書きます)"));
    QCOMPARE(taro.main.store().MasterCount(), 1);

    Client hanako;
    QVERIFY(hanako.signIn(world, "hanako", "hanako-pw"));
    hanako.main.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main.store().MasterCount(), 1);
    QCOMPARE(B(hanako.main.store().at(0)[slot::FromName]), QByteArray("taro"));
    QCOMPARE(B(hanako.main.store().at(0)[slot::Title]), B(sj("やあ")));
}

QTEST_MAIN(TstEndToEndKeys)
#include "tst_end_to_end_keys.moc"
