// The main window from the keyboard: which key releases the message list and
// the counts list act on, the viewer while it shows the site list, and the
// password field's mask under the keys.
#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "ReadingFixture.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/RecordingTransport.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

// Three read messages, the first one shown, the list showing 既読.
struct KeysWindow : vmtest::ReadingWindow {
    vmtest::RecordingTransport transport;
    // The base struct is already built when this body runs, so the window can be given its
    // transport and connection values here.
    KeysWindow() {
        w.useTransport(transport);
        Connection& c = w.connection();
        c.siteName = "demo";
        c.nickname = "taro";
        c.curPass = "taro-pw";
        c.host = "host.example";
        // Comes after the values are filled in: the password test expects the field to hold the
        // mask as soon as the window is set up, while curPass holds taro-pw.
        w.showConnection();
    }
    // Reports failure by its result, since QVERIFY returns without a value and only fits void
    // functions; callers wrap the call in QVERIFY.
    [[nodiscard]] bool threeShownFirst() {
        for (const char* from : {"hanako", "jiro", "saburo"})
            if (!add(vmtest::Rec(from, kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00")))
                return false;
        // The folder is chosen before the row, because show(0) counts rows in the list as it then
        // stands.
        node(kRead);
        show(0);
        return true;
    }
};

// A key event as the window system hands it to a widget.
void Send(QWidget* to, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    // One event only, unlike QTest::keyClick, which sends a press and its release. That lets a
    // test deliver a release whose press went elsewhere or never came. Delivery is synchronous, so
    // the event can live on the stack.
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(to, &e);
}

}  // namespace

class TstMainKeys : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this after each data row, when the test's local KeysWindow has already been
    // destroyed.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void releaseWithoutItsPressIsIgnored_data();
    void releaseWithoutItsPressIsIgnored();
    void keysPressedInTheListStillWork_data();
    void keysPressedInTheListStillWork();
    void countsListTakesOnlyItsOwnKeys();
    void siteListLeavesTheHeaderEmptyAndStays();
    void typingOverTheMaskReplacesIt_data();
    void typingOverTheMaskReplacesIt();
};

void TstMainKeys::releaseWithoutItsPressIsIgnored_data() {
    QTest::addColumn<QString>("pressedIn");  // "" no press at all, else the widget
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("menu accelerator's key: the menu took the press")
        << "" << int(Qt::Key_G) << int(Qt::AltModifier);
    // Here the list does get the press as well, so the key itself must be one it does not act on.
    QTest::newRow("Alt alone, pressed in the list") << "LViewData" << int(Qt::Key_Alt) << 0;
    QTest::newRow("Shift alone, pressed in the list") << "LViewData" << int(Qt::Key_Shift) << 0;
    // In this row and the next the press goes to the search field and the release to the list, as
    // when the focus moves while a key is held.
    QTest::newRow("Tab pressed in the search field") << "EdSearch" << int(Qt::Key_Tab) << 0;
    QTest::newRow("Delete pressed in the search field") << "EdSearch" << int(Qt::Key_Delete) << 0;
}

// Another row is selected but not shown; a release that is not the list's
// neither shows it nor deletes anything.
void TstMainKeys::releaseWithoutItsPressIsIgnored() {
    QFETCH(QString, pressedIn);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    KeysWindow t;
    QVERIFY(t.threeShownFirst());
    // Selects jiro while hanako stays in the viewer, so a release wrongly acted on would change
    // the sender label or the folder of record 1.
    t.select({1});
    const auto k = Qt::Key(key);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (!pressedIn.isEmpty()) {
        auto* where = t.f.child<QWidget>(pressedIn.toLatin1().constData());
        QVERIFY(where);
        Send(where, QEvent::KeyPress, k, mods);
    }
    Send(t.list(), QEvent::KeyRelease, k, mods);
    QCOMPARE(t.label("LabelFromID"), QString("hanako"));
    QCOMPARE(t.memo()->toPlainText(), QString("body of hanako"));
    QCOMPARE(t.w.store().MasterCount(), 3);
    // The count alone would not reveal a deletion: Delete moves a record to 削除済み and leaves it in
    // the table.
    QCOMPARE(B(t.record(1)[slot::Folder]), B(texts().folderNames[kRead]));
}

void TstMainKeys::keysPressedInTheListStillWork_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("deletedFolder");  // the folder of record 0 after the key
    QTest::newRow("Down shows the next message") << int(Qt::Key_Down) << "jiro"
                                                 << "既読";
    QTest::newRow("End shows the last message") << int(Qt::Key_End) << "saburo"
                                                << "既読";
    // The next message is selected, not shown (showing would stamp it read).
    QTest::newRow("Delete deletes the selected message") << int(Qt::Key_Delete) << ""
                                                         << "削除済み";
}

void TstMainKeys::keysPressedInTheListStillWork() {
    QFETCH(int, key);
    QFETCH(QString, shown);
    QFETCH(QString, deletedFolder);
    KeysWindow t;
    QVERIFY(t.threeShownFirst());
    // Down and End move from the view's current index, so it is set explicitly: from row 0, Down
    // reaches row 1 (jiro) and End row 2 (saburo).
    t.list()->setCurrentIndex(t.model().index(0, 0));
    QTest::keyClick(t.list(), Qt::Key(key));
    QCOMPARE(t.label("LabelFromID"), shown);
    QCOMPARE(B(t.record(0)[slot::Folder]), B(sj(deletedFolder.toUtf8().constData())));
}

void TstMainKeys::countsListTakesOnlyItsOwnKeys() {
    KeysWindow t;
    QVERIFY(t.threeShownFirst());
    t.w.store().CountKensuu();
    auto* counts = t.f.child<QTreeWidget>("ListV");
    // A row of the counts list is the folder's number less kInbox, so the inbox is row 0. Making
    // 重要 current this way must not move the tree, which the first check after the release
    // confirms.
    counts->setCurrentItem(counts->topLevelItem(kImportant - kInbox));
    // Released after the press went to a menu: the tree stays on 既読.
    Send(counts, QEvent::KeyRelease, Qt::Key_G, Qt::AltModifier);
    QCOMPARE(t.w.selectedTreeNode(), int(kRead));
    QCOMPARE(t.model().rowCount(), 3);
    // A whole click this time, press and release both in the counts list: Up goes from 重要 to the
    // row above it, 草稿, and the tree follows.
    QTest::keyClick(counts, Qt::Key_Up);
    QCOMPARE(t.w.selectedTreeNode(), int(kDraft));
    // 草稿 holds no messages, so a drop from 3 rows to 0 shows that the message list was refilled
    // too.
    QCOMPARE(t.model().rowCount(), 0);
}

// サイト一覧 → 取得 from the keyboard while the list has the focus: the
// menu's key goes up in the list, and the list stays in the pane with no
// message's header above it.
void TstMainKeys::siteListLeavesTheHeaderEmptyAndStays() {
    KeysWindow t;
    QVERIFY(t.threeShownFirst());
    // The answer is queued before the menu action runs, so that the request finds it waiting.
    t.transport.answerService("OK(PGM)", "demo\r\n");
    t.f.child<QAction>("MenuSiteGet")->trigger();
    // The fetch has to finish first; otherwise the releases below would arrive before the site
    // list is in the pane.
    QVERIFY(vmtest::JobsEnded());
    Send(t.list(), QEvent::KeyRelease, Qt::Key_G, Qt::AltModifier);
    Send(t.list(), QEvent::KeyRelease, Qt::Key_Alt);
    QCOMPARE(t.memo()->toPlainText(), QString("(公開サイト一覧)\n\ndemo\n"));
    QCOMPARE(t.w.statusText(), QString("取得完了"));
    for (const char* name : {"LabelFromID", "LabelTitle", "LabelToName", "LabelFromDate",
                             "LabelUptime", "LabelFolder", "LabelCC", "LabelBcc"})
        QVERIFY2(t.label(name).isEmpty(), name);
    // isVisibleTo asks whether the button would show if the window did, so the check means
    // something even when the window itself is not on screen.
    QVERIFY(!t.f.child<QPushButton>("BtTenpu")->isVisibleTo(&t.w));
}

void TstMainKeys::typingOverTheMaskReplacesIt_data() {
    QTest::addColumn<QString>("reach");  // how the field gets the focus
    QTest::addColumn<QString>("keys");   // typed; "^V" pastes "pasted", "<BS>" is Backspace
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("sent");
    QTest::newRow("clicked into, then typed") << "mouse"
                                              << "s3cret"
                                              << "s3cret"
                                              << "s3cret";
    QTest::newRow("reached by Tab, then typed") << "tab"
                                                << "s3cret"
                                                << "s3cret"
                                                << "s3cret";
    QTest::newRow("committed by an input method") << "mouse"
                                                  << "<IME>ぱすワード"
                                                  << "ぱすワード"
                                                  << "ぱすワード";
    QTest::newRow("pasted over the mask") << "mouse"
                                          << "^V"
                                          << "pasted"
                                          << "pasted";
    // One Backspace has to clear the whole mask and the stored password with it, not just a single
    // mark.
    QTest::newRow("Backspace empties it") << "mouse"
                                          << "<BS>"
                                          << ""
                                          << "";
    // The mask is only what the field displays: it has five marks while taro-pw has seven
    // characters, and moving the cursor must not store the marks as the password.
    QTest::newRow("cursor keys keep the mask and the password") << "mouse"
                                                                << "<MOVE>"
                                                                << "＊＊＊＊＊"
                                                                << "taro-pw";
}

void TstMainKeys::typingOverTheMaskReplacesIt() {
    QFETCH(QString, reach);
    QFETCH(QString, keys);
    QFETCH(QString, field);
    QFETCH(QString, sent);
    KeysWindow t;
    auto* edit = t.f.child<QLineEdit>("EdPassword");
    QCOMPARE(edit->text(), TFormMain::kPasswordMask);
    // The two ways in differ: QLineEdit selects all its text on Tab focus, whereas a click just
    // places the cursor, here near the left edge.
    if (reach == "mouse")
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
    else
        edit->setFocus(Qt::TabFocusReason);
    if (keys == "^V") {
        QGuiApplication::clipboard()->setText("pasted");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else if (keys == "<BS>") {
        QTest::keyClick(edit, Qt::Key_Backspace);
    } else if (keys.startsWith("<IME>")) {
        QInputMethodEvent commit;
        // mid(5) drops the five characters of the <IME> marker, leaving the text to commit in one
        // event.
        commit.setCommitString(keys.mid(5));
        QApplication::sendEvent(edit, &commit);
    } else if (keys == "<MOVE>") {
        for (Qt::Key k : {Qt::Key_End, Qt::Key_Left, Qt::Key_Home}) QTest::keyClick(edit, k);
    } else {
        // Keys arrive one at a time, so only the first may replace the mask: if each did, s3cret
        // would end up as t.
        QTest::keyClicks(edit, keys);
    }
    QCOMPARE(edit->text(), field);
    // Read straight after the keys, with no save step between, so the edit itself must have
    // reached the connection.
    QCOMPARE(vmtest::B(t.w.connection().curPass), vmtest::B(sj(sent.toUtf8().constData())));
}

QTEST_MAIN(TstMainKeys)
#include "store/MasterTable.h"
#include "tst_main_keys.moc"
