// The usual keys of a mail client on the real windows: each does what its
// button does, where the user is; none fires while a modal dialog is up; the
// keys the lists and fields had before keep their meaning there.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTreeView>

#include "ComposeFixture.h"
#include "core/Texts.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"

using namespace vm;
using vmtest::B;
using vmtest::ComposeRig;
using vmtest::Q;
using vmtest::sj;

namespace {

// The main window up and active, two read messages from hanako and jiro,
// the first one shown, and a message half written in the compose window.
struct KeysRig : ComposeRig {
    [[nodiscard]] bool ready() {
        main.show();
        if (!QTest::qWaitForWindowActive(&main)) return false;
        for (const char* from : {"hanako", "jiro"}) {
            TArMastData rec;
            rec.set(slot::FromName, from);
            rec.set(slot::FromSite, "demo");
            rec.set(slot::Title, sj("件名-") + from);
            rec.set(slot::ToName, "taro");
            rec.set(slot::ToList, "taro,kenji%demo");
            rec.set(slot::Honbun, sj("本文"));
            rec.set(slot::FromDate, "2026/03/01 10:00:00");
            rec.set(slot::Kakuninbi, "2026/03/01 11:00:00");
            rec.set(slot::Folder, texts().folderNames[kRead]);
            if (!main.store().AddMaster(rec)) return false;
        }
        main.selectTreeNode(kRead);
        main.TreeVClick();
        list()->setCurrentIndex(main.listModel().index(0, 0));
        main.LViewDataClick();
        return true;
    }
    QTreeView* list() { return main.findChild<QTreeView*>("LViewData"); }
    QLineEdit* search() { return main.findChild<QLineEdit*>("EdSearch"); }
    QWidget* mainPart(const QString& name) { return main.findChild<QWidget*>(name); }
    int commands(const std::string& command) const {
        int n = 0;
        for (const auto& call : transport.calls) {
            for (const std::string& f : call.post.fields) n += f == "COMMAND=" + command;
            for (const auto& p : call.post.parts) n += p.name == "COMMAND" && p.value == command;
        }
        return n;
    }
    QString folderOf(int row) { return Q(std::string(record(row)[slot::Folder])); }
    // A message written in the compose window, which has the keys in its body.
    [[nodiscard]] bool composing() {
        write("hanako%demo", "件名", "本文");
        compose.show();
        if (!QTest::qWaitForWindowActive(&compose)) return false;
        honbun()->setFocus(Qt::OtherFocusReason);
        honbun()->moveCursor(QTextCursor::End);
        return true;
    }
    // A message box over `window` takes the key, as the window system hands
    // it to the active window; true when the box came up and took it.
    [[nodiscard]] bool keyUnderABox(QWidget* window, int key, int modifiers) {
        vmtest::ModalSteps steps;
        steps.when<QMessageBox>([&](QMessageBox* box) {
            QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            box->done(QMessageBox::Ok);
        });
        QMessageBox box(QMessageBox::Information, "t", "modal", QMessageBox::Ok, window);
        box.exec();
        return steps.ran == 1;
    }
};

// What a key did, read back in words the table names.
QString Outcome(KeysRig& r, bool withFocus = true) {
    // What a key started as a job has ended first.
    if (!vmtest::JobsEnded()) return QStringLiteral("a job never ended");
    QStringList seen;
    if (r.compose.isVisible()) seen << "compose:" + r.atesaki()->text() + "|" + r.title()->text();
    if (r.commands("GET") + r.commands("GETDEL") > 0) seen << "fetched";
    if (r.commands("SENDWIN") > 0) seen << "sent";
    for (int row = 0; row < r.main.store().MasterCount(); ++row)
        if (r.folderOf(row) != QString("既読"))
            seen << QString::number(row) + ":" + r.folderOf(row);
    if (withFocus && QApplication::focusWidget() == r.search()) seen << "search focused";
    if (!r.search()->text().isEmpty()) seen << "search:" + r.search()->text();
    return seen.join(", ");
}

}  // namespace

class TstUsualKeys : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void mainWindowKeys_data();
    void mainWindowKeys();
    void mainWindowKeys_underAModalDialog_data() { mainWindowKeys_data(); }
    void mainWindowKeys_underAModalDialog();
    void composeKeys_data();
    void composeKeys();
    void composeKeys_underAModalDialog_data() { composeKeys_data(); }
    void composeKeys_underAModalDialog();
    void menuShowsTheKeysAndHelpListsThem();
};

void TstUsualKeys::mainWindowKeys_data() {
    QTest::addColumn<QString>("focus");  // the main window's part that has the keys
    QTest::addColumn<QString>("typed");  // put into the search field first
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("outcome");
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("Ctrl+N opens the compose window as it was")
        << "LViewData"
        << "" << int(Qt::Key_N) << ctrl << "compose:|";
    QTest::newRow("Ctrl+R replies to the sender")
        << "LViewData"
        << "" << int(Qt::Key_R) << ctrl << "compose:hanako%demo|Re: 件名-hanako";
    QTest::newRow("Ctrl+Shift+R replies to all")
        << "MemoHonbun"
        << "" << int(Qt::Key_R) << (ctrl | int(Qt::ShiftModifier))
        << "compose:hanako%demo,kenji%demo|Re: 件名-hanako";
    QTest::newRow("F5 fetches") << "LViewData"
                                << "" << int(Qt::Key_F5) << 0 << "fetched";
    QTest::newRow("Ctrl+F goes to the search field")
        << "MemoHonbun"
        << "" << int(Qt::Key_F) << ctrl << "search focused";
    QTest::newRow("Escape in the search field empties it")
        << "EdSearch"
        << "件名" << int(Qt::Key_Escape) << 0 << "search focused";
    QTest::newRow("Escape elsewhere leaves the search text")
        << "LViewData"
        << "件名" << int(Qt::Key_Escape) << 0 << "search:件名";
    // Once: the press is the menu item's, so the list's release does not
    // delete a second message.
    QTest::newRow("Delete in the list deletes the selected message once")
        << "LViewData"
        << "" << int(Qt::Key_Delete) << 0 << "0:削除済み";
    QTest::newRow("Delete in the search field deletes a character")
        << "EdSearch"
        << "件名" << int(Qt::Key_Delete) << 0 << "search focused, search:件";
}

void TstUsualKeys::mainWindowKeys() {
    QFETCH(QString, focus);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, outcome);
    KeysRig r;
    QVERIFY(r.ready());
    if (!typed.isEmpty()) {
        r.search()->setText(typed);
        r.list()->setCurrentIndex(r.main.listModel().index(0, 0));
    }
    r.search()->setCursorPosition(1);
    QWidget* at = r.mainPart(focus);
    QVERIFY(at);
    at->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(at, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(Outcome(r), outcome);
}

// A message box is up over the main window; the keys go to it, as the
// window system hands them, and nothing of the main window happens.
void TstUsualKeys::mainWindowKeys_underAModalDialog() {
    QFETCH(QString, focus);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    KeysRig r;
    QVERIFY(r.ready());
    r.search()->setText(typed);
    r.mainPart(focus)->setFocus(Qt::OtherFocusReason);
    QVERIFY(r.keyUnderABox(&r.main, key, modifiers));
    QCOMPARE(Outcome(r, false), typed.isEmpty() ? QString() : "search:" + typed);
}

void TstUsualKeys::composeKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("draftFolder");  // of the record the key added, if any
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Enter sends") << int(Qt::Key_Return) << ctrl << true << "";
    QTest::newRow("Ctrl+Enter on the keypad sends")
        << int(Qt::Key_Enter) << (ctrl | int(Qt::KeypadModifier)) << true << "";
    QTest::newRow("Ctrl+S saves a draft") << int(Qt::Key_S) << ctrl << false << "草稿";
}

void TstUsualKeys::composeKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, sent);
    QFETCH(QString, draftFolder);
    KeysRig r;
    QVERIFY(r.ready());
    r.transport.answerService("OK(PGM)", sj("送信受付完了"));
    QVERIFY(r.composing());
    QTest::keyClick(r.honbun(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.commands("SENDWIN"), sent ? 1 : 0);
    if (!sent) r.transport.replies.clear();  // the answer for a send never asked for
    // The key typed nothing into the body.
    QCOMPARE(r.honbun()->toPlainText(), QString("本文"));
    const int added = r.main.store().MasterCount() - 2;
    QCOMPARE(added, sent || !draftFolder.isEmpty() ? 1 : 0);
    if (added) QCOMPARE(r.folderOf(2), sent ? QString("送信箱") : draftFolder);
}

void TstUsualKeys::composeKeys_underAModalDialog() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    KeysRig r;
    QVERIFY(r.ready());
    QVERIFY(r.composing());
    QVERIFY(r.keyUnderABox(&r.compose, key, modifiers));
    QCOMPARE(r.commands("SENDWIN"), 0);
    QCOMPARE(r.main.store().MasterCount(), 2);
}

// The keys stand beside the items of メッセージ, and ヘルプ → キー操作
// lists each of them with the compose window's.
void TstUsualKeys::menuShowsTheKeysAndHelpListsThem() {
    KeysRig r;
    auto* menu = r.main.findChild<QMenu*>("MenuMessage");
    QVERIFY(menu);
    QStringList shown;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            shown << a->text() + "=" + a->shortcut().toString(QKeySequence::PortableText);
    QCOMPARE(shown.join(" "),
             QString("送信画面=Ctrl+N 返信=Ctrl+R 全員に返信=Ctrl+Shift+R 転送=Ctrl+L "
                     "最新取得=F5 検索=Ctrl+F 削除=Del アーカイブ=A 受信箱に戻す="));
    QString listed;
    vmtest::ModalSteps steps;
    steps.when<QMessageBox>([&](QMessageBox* box) {
        listed = box->text();
        box->done(QMessageBox::Ok);
    });
    r.main.findChild<QAction*>("MenuKeys")->trigger();
    for (const char* line :
         {"Ctrl+N\t送信画面", "Ctrl+R\t返信", "Ctrl+Shift+R\t全員に返信", "Ctrl+L\t転送",
          "Ctrl+P\t印刷", "F5\t最新取得", "Ctrl+F\t検索", "Del\t削除", "A\tアーカイブ", "Esc\t",
          "Ctrl+Enter\t送信", "Ctrl+S\t草稿に保存"})
        QVERIFY2(listed.contains(QString::fromUtf8(line)), line);
}

QTEST_MAIN(TstUsualKeys)
#include "tst_usual_keys.moc"
