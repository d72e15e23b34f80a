// The outbox end to end: taro and hanako on velmora-service over loopback,
// the real windows and transport. With the service stopped, taro sends three
// messages (one to a member the service does not know): each goes to
// 送信待ち. Once the service is back, his next fetch sends them oldest first:
// hanako gets the two for her once each, taro finds them in 送信箱, and the
// third is back in 送信待ち with the service's reason, which the status bar
// and the list say. A further fetch sends nothing again.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <map>

#include "MainWindowFixture.h"
#include "compose/TFormNewMsg.h"
#include "core/Cp932.h"
#include "core/Texts.h"
#include "mail/ListColumn.h"
#include "mail/MessageListModel.h"
#include "service/ServiceFixture.h"
#include "store/MasterTable.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/Jobs.h"
#include "ui/AppWindows.h"
#include "ui/TFormMain.h"

using namespace vm;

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
        Type(main.findChild<QLineEdit*>("EdSiteName"), QStringLiteral("demo"));
        Type(main.findChild<QLineEdit*>("EdNickname"), QString::fromLatin1(nick));
        Type(main.findChild<QLineEdit*>("EdPassword"), QString::fromLatin1(password));
        main.BtSetsuzokuClick();
        if (!vmtest::JobsEnded()) vmtest::EndOfTest::report("the sign-in never ended");
    }
    void send(const QString& to, const QString& title) {
        main.BtNewClick();
        compose.findChild<QLineEdit*>("EditAtesaki")->setText(to);
        compose.findChild<QLineEdit*>("EditTitle")->setText(title);
        compose.findChild<QPlainTextEdit*>("MemoHonbun")->setPlainText(title + "の本文");
        compose.findChild<QPushButton*>("SpeedButton1")->click();
    }
    // Titles (UTF-8) by folder id, and the 確認日 cell of 送信待ち's rows.
    std::map<int, QStringList> folders() const {
        std::map<int, QStringList> out;
        const MasterStore& store = main.store();
        for (int row = 0; row < store.MasterCount(); ++row)
            out[store.folderOf(row)]
                << QString::fromStdString(Cp932ToUtf8(std::string(store.at(row)[slot::Title])));
        return out;
    }
};

}  // namespace

class TstEndToEndOutbox : public QObject {
    Q_OBJECT

  private slots:
    void queuedWhileTheServiceIsDownGoOnceItIsBack() {
        vmtest::ServiceWorld world;
        const vm::service::Site demo = world.addSite("demo", 0, {}, true);
        world.addMember(demo, "taro", "taro-pw");
        world.addMember(demo, "hanako", "hanako-pw");
        Client taro(world, "taro", "taro-pw");
        // Sent without asking when no connection is made.
        taro.compose.findChild<QAction*>("SendLater")->trigger();

        world.process().stop();
        int second = 0;
        for (const char* to : {"hanako%demo", "nobody%demo", "hanako%demo"}) {
            // Apart by a second, so oldest first is an order to see.
            vmtest::FixedClock clock(2027, 1, 4, 9, 0, ++second);
            taro.send(QString::fromLatin1(to), QStringLiteral("後で%1").arg(second));
            QVERIFY(vmtest::JobsEnded());
            QVERIFY(!taro.compose.isVisible());
        }
        QCOMPARE(taro.folders()[kOutbox], (QStringList{"後で1", "後で2", "後で3"}));
        // A fetch the service does not answer sends nothing.
        taro.main.BtGetClick();
        QVERIFY(vmtest::JobsEnded());
        QCOMPARE(taro.folders()[kOutbox].size(), 3);

        world.restart();
        taro.main.BtGetClick();
        QVERIFY(vmtest::JobsEnded());
        QCOMPARE(taro.folders()[kSent], (QStringList{"後で1", "後で3"}));
        QCOMPARE(taro.folders()[kOutbox], QStringList{"後で2"});
        const QString status = taro.main.statusText();
        QVERIFY2(
            status.startsWith("送信待ちのメッセージを送信しました : 2 件 | "
                              "送信できなかったメッセージ : 1 件 (送信待ち) 宛先が見つかりません: "
                              "nobody%demo"),
            qPrintable(status));
        // 送信待ち shows it with the service's reason where 確認日 stands.
        taro.main.selectTreeNode(kOutbox);
        taro.main.TreeVClick();
        QCOMPARE(taro.main.listModel().rowCount(), 1);
        QVERIFY(QString::fromStdString(
                    Cp932ToUtf8(std::string(taro.main.listModel().cell(0, kColConfirmed))))
                    .startsWith("宛先が見つかりません: nobody%demo"));

        // Nothing goes twice, the refused one neither.
        taro.main.BtGetClick();
        QVERIFY(vmtest::JobsEnded());
        Client hanako(world, "hanako", "hanako-pw");
        hanako.main.BtGetClick();
        QVERIFY(vmtest::JobsEnded());
        QCOMPARE(hanako.folders()[kInbox], (QStringList{"後で1", "後で3"}));
        QCOMPARE(world.count("letters"), 2);
    }
};

QTEST_MAIN(TstEndToEndOutbox)
#include "tst_end_to_end_outbox.moc"
