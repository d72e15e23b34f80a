// The compose window from the keyboard and among other windows: Tab in the
// body, the window coming to the front whichever way it is opened, the host a
// failed send moved, and the captions that tell two clients apart.
#include <QApplication>
#include <QToolButton>
#include <QTreeView>

#include "ComposeFixture.h"
#include "core/Texts.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"

using namespace vm;
using vmtest::B;
using vmtest::ComposeRig;
using vmtest::sj;

class TstComposeKeys : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void tabInTheBodyMovesTheFocus_data();
    void tabInTheBodyMovesTheFocus();
    void openingBringsTheWindowToTheFront_data();
    void openingBringsTheWindowToTheFront();
    void failedSendShowsTheMovedHost();
    void captionsNameTheAccount_data();
    void captionsNameTheAccount();
};

void TstComposeKeys::tabInTheBodyMovesTheFocus_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");  // the field that has the focus after the key
    QTest::newRow("Tab goes on to the title") << int(Qt::Key_Tab) << 0 << "EditTitle";
    QTest::newRow("Shift+Tab goes back to the relationship")
        << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "ComboKankei";
}

void TstComposeKeys::tabInTheBodyMovesTheFocus() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    ComposeRig r;
    r.write("hanako%demo", "件名", "本文");
    r.compose.show();
    QVERIFY(QTest::qWaitForWindowActive(&r.compose));
    r.honbun()->setFocus(Qt::OtherFocusReason);
    r.honbun()->moveCursor(QTextCursor::End);
    QTest::keyClick(r.honbun(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(r.honbun()->toPlainText(), QString("本文"));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
}

void TstComposeKeys::openingBringsTheWindowToTheFront_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("送信画面") << "BtNew";
    QTest::newRow("返信") << "BtHenshin";
    QTest::newRow("再送信") << "MenuSaisoushin";
}

// The compose window is open behind the main window; opening it again brings
// it up and gives it the keys.
void TstComposeKeys::openingBringsTheWindowToTheFront() {
    QFETCH(QString, how);
    ComposeRig r;
    // Shown first: the first show loads the (empty) store.
    r.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.main));
    TArMastData rec;
    rec.set(slot::FromName, "hanako");
    rec.set(slot::FromSite, "demo");
    rec.set(slot::Title, "t");
    rec.set(slot::Folder, texts().folderNames[kRead]);
    QVERIFY(r.main.store().AddMaster(rec));
    r.main.selectTreeNode(kRead);
    r.main.TreeVClick();
    r.main.findChild<QTreeView*>("LViewData")->setCurrentIndex(r.main.listModel().index(0, 0));
    r.main.LViewDataClick();
    r.compose.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.compose));
    r.main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&r.main));
    if (how == "MenuSaisoushin")
        r.main.findChild<QAction*>(how)->trigger();
    else
        r.main.findChild<QToolButton*>(how)->click();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&r.compose));
    r.transport.replies.clear();
}

// The send fails at the old host, the directory names a new one, and the
// service refuses the send there: requests already go to the new host, and
// the 設定 tab says so.
void TstComposeKeys::failedSendShowsTheMovedHost() {
    ComposeRig r;
    r.main.connection().host = "old.example";
    r.main.connection().dynamic = "$k1";
    r.main.showConnection();
    r.main.findChild<QLineEdit*>("EdDirectoryHost")->setText("dir.example");
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    r.transport.fail();
    r.transport.answerService("OK(PGM)", "new.example\r\n");
    r.transport.answerService(sj("NG 宛先が見つかりません"), "");
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.transport.calls.size(), size_t(3));
    QCOMPARE(r.compose.statusText(), QString("送信失敗 : NG 宛先が見つかりません"));
    QCOMPARE(r.main.findChild<QLabel*>("LabelHost")->text(), QString("new.example"));
    QCOMPARE(r.main.findChild<QLabel*>("LabelDynamic")->text(), QString("$k1"));
    QCOMPARE(r.f.stored(settings::kSetting, settings::kLabelHost).toString(),
             QString("new.example"));
}

void TstComposeKeys::captionsNameTheAccount_data() {
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("mainCaption");
    QTest::addColumn<QString>("composeCaption");
    QTest::newRow("account not known yet") << ""
                                           << ""
                                           << "Velmoraメッセージ(簡略版)"
                                           << "新規メッセージ作成";
    QTest::newRow("nickname without a site") << "taro"
                                             << ""
                                             << "Velmoraメッセージ(簡略版)"
                                             << "新規メッセージ作成";
    QTest::newRow("account known") << "taro"
                                   << "demo"
                                   << "taro%demo - Velmoraメッセージ(簡略版)"
                                   << "taro%demo - 新規メッセージ作成";
    QTest::newRow("Japanese nickname and site") << "太郎"
                                                << "東京"
                                                << "太郎%東京 - Velmoraメッセージ(簡略版)"
                                                << "太郎%東京 - 新規メッセージ作成";
}

void TstComposeKeys::captionsNameTheAccount() {
    QFETCH(QString, nickname);
    QFETCH(QString, site);
    QFETCH(QString, mainCaption);
    QFETCH(QString, composeCaption);
    ComposeRig r;
    r.main.connection().nickname = sj(nickname.toUtf8().constData());
    r.main.connection().siteName = sj(site.toUtf8().constData());
    r.main.showConnection();
    r.main.BtNewClick();
    QCOMPARE(r.main.windowTitle(), mainCaption);
    QCOMPARE(r.compose.windowTitle(), composeCaption);
}

QTEST_MAIN(TstComposeKeys)
#include "store/MasterTable.h"
#include "tst_compose_keys.moc"
