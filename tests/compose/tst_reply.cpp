// Reply, reply to all, the pop-up reply and resend: the compose window filled
// from the message shown in the main window's list.
#include <QAction>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

#include "ComposeFixture.h"
#include "core/Texts.h"
#include "mail/ConvInyou.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "widgets/SimpleStatusBar.h"

using namespace vm;
using vmtest::B;
using vmtest::ComposeRig;
using vmtest::sj;

namespace {

// A read message from x%s to b and a, with A and c in its list of all.
TArMastData Received(const std::string& title = "t", const std::string& toList = "A%S,c%s") {
    TArMastData r;
    r.set(slot::FromName, "x");
    r.set(slot::FromSite, "s");
    r.set(slot::FromDate, "2026/03/01 10:00:00");
    // The recipients stand out of alphabetical order on purpose: a reply to all is expected to
    // sort them to a%s,b%s, while a resend must give them back as b%s,a%s.
    r.set(slot::ToName, "b%s,a%s");
    r.set(slot::ToList, toList);
    r.set(slot::Title, title);
    // As fetched: the answer's escape already undone into CR LF.
    r.set(slot::Honbun, "line 1\r\nline 2");
    r.set(slot::Kankei, sj("家族"));
    // The folder has to be the one ReplyRig selects first, or the list it draws would have no row
    // for this record.
    r.set(slot::Folder, texts().folderNames[kRead]);
    return r;
}

// Puts one record in the store and draws the list of the kRead folder, but shows no message yet.
// Tests call showFirstRow() when they need one, so they can also check the state before any row
// was clicked.
struct ReplyRig : ComposeRig {
    // The table took the record; each test checks it first, since a QVERIFY
    // here would end only the constructor.
    bool added;

    // The base class is built before this initializer runs, so main exists by then, and the record
    // is stored before the body below draws the list.
    explicit ReplyRig(const TArMastData& rec = Received()) : added(main.store().AddMaster(rec)) {
        main.selectTreeNode(kRead);
        main.TreeVClick();
    }
    // A click on the list's first row.
    void showFirstRow() {
        // Needs a folder whose list has at least one row. Selecting through the model stands in
        // for the mouse, and the click handler is then called directly.
        auto* list = main.findChild<QTreeView*>("LViewData");
        list->selectionModel()->select(
            main.listModel().index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        main.LViewDataClick();
    }
    // findChild gives null for an unknown name and the callers use the result at once, so the
    // names must match the object names exactly.
    QToolButton* button(const char* name) { return main.findChild<QToolButton*>(name); }
    // Looks the action up inside the pop-up menu, so a test can trigger it without opening the
    // menu.
    QAction* popupItem(const char* name) {
        return main.findChild<QMenu*>("PMenuFolder")->findChild<QAction*>(name);
    }
};

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row.
class TstReply : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this after each test and after each data row, also when a check has failed.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void convInyou_data();
    void convInyou();
    void addressees_data();
    void addressees();
    void replyToAllWritesEveryAddressInFull_data();
    void replyToAllWritesEveryAddressInFull();
    void replyKeepsWhatWasWritten_data();
    void replyKeepsWhatWasWritten();
    void replyTitle_data();
    void replyTitle();
    void replyQuotesTheBodyAndKeepsTheRecord();
    void resend();
    void noRowLeavesTheWindowAsItWas();
    void buttonsOnlyWhileARowIsShown();
    void fillingClearsAnEarlierStatus_data();
    void fillingClearsAnEarlierStatus();
};

// The mark goes before the text and again after every CR LF, whether or not anything follows:
// "a\r\n" becomes ">a\r\n>", and an empty text still gives a single ">".
void TstReply::convInyou_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("quoted");
    QTest::newRow("one line") << QByteArray("a") << QByteArray(">a");
    QTest::newRow("two lines") << QByteArray("a\r\nb") << QByteArray(">a\r\n>b");
    QTest::newRow("empty text") << QByteArray() << QByteArray(">");
    QTest::newRow("trailing CR LF") << QByteArray("a\r\n") << QByteArray(">a\r\n>");
    QTest::newRow("an empty line in between")
        << QByteArray("a\r\n\r\nb") << QByteArray(">a\r\n>\r\n>b");
    QTest::newRow("a lone LF breaks no line") << QByteArray("a\nb") << QByteArray(">a\nb");
}

void TstReply::convInyou() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, quoted);
    // Starts filled so that a ConvInyou that appended to its output instead of replacing it would
    // fail every row.
    std::string out = "old";
    ConvInyou(text.toStdString(), ">", out);
    QCOMPARE(B(out), quoted);
}

void TstReply::addressees_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("toList");
    QTest::addColumn<QString>("atesaki");
    // The expected addresses are the same under both locales, so folding and sorting must not
    // depend on the default locale.
    for (const QString locale : {"C", "ja_JP"}) {
        const QByteArray l = locale.toLatin1();
        QTest::newRow(l + ": reply to the sender")
            << locale << "BtHenshin" << QByteArray("A%S,c%s") << "x%s";
        // The sender x%s comes first and is not sorted in. The rest merges b%s,a%s with A%S,c%s:
        // A%S is a%s in other letters and drops out, leaving a%s,b%s,c%s.
        QTest::newRow(l + ": reply to all, merged, sorted, case folded")
            << locale << "BtAll" << QByteArray("A%S,c%s") << "x%s,a%s,b%s,c%s";
        QTest::newRow(l + ": reply to all without a list of all")
            << locale << "BtAll" << QByteArray() << "x%s,a%s,b%s";
        QTest::newRow(l + ": the pop-up replies to the sender only")
            << locale << "MenuHenshin" << QByteArray("A%S,c%s") << "x%s";
    }
}

void TstReply::addressees() {
    QFETCH(QString, locale);
    QFETCH(QString, command);
    QFETCH(QByteArray, toList);
    QFETCH(QString, atesaki);
    // Set before the rig is built, so the windows and the list are made under this locale too.
    QLocale::setDefault(locale == "C" ? QLocale::c() : QLocale(QLocale::Japanese, QLocale::Japan));
    ReplyRig r(Received("t", toList.toStdString()));
    QVERIFY(r.added);
    r.showFirstRow();
    // Leaves something to clear, so that the empty status checked at the end is the work of the
    // reply.
    r.main.setStatusText("old");
    // This command is an action of the pop-up menu; the other commands in the table are tool
    // buttons, hence the two lookups.
    if (command == "MenuHenshin")
        r.popupItem("MenuHenshin")->trigger();
    else
        r.button(command.toLatin1().constData())->click();
    // Put back before the checks below, because a failing check returns at once and would leave
    // the locale to later tests.
    QLocale::setDefault(QLocale::c());
    QVERIFY(r.compose.isVisible());
    QCOMPARE(r.atesaki()->text(), atesaki);
    QCOMPARE(r.main.statusText(), QString());
}

void TstReply::replyToAllWritesEveryAddressInFull_data() {
    QTest::addColumn<QString>("self");  // nickname%site of the user replying
    QTest::addColumn<QString>("from");  // FromName%FromSite of the original
    QTest::addColumn<QString>("toName");
    QTest::addColumn<QString>("toList");
    QTest::addColumn<QString>("atesaki");
    // hanako has no site and takes the sender's, giving hanako%demo. kenji%tokyo is the user
    // replying and is left out.
    QTest::newRow("a bare nickname is a member of the sender's site") << "kenji%tokyo"
                                                                      << "taro%demo"
                                                                      << "kenji%tokyo,hanako"
                                                                      << "kenji%tokyo,hanako"
                                                                      << "taro%demo,hanako%demo";
    QTest::newRow("the user is left out, whatever the case of the letters") << "taro%demo"
                                                                            << "x%s"
                                                                            << "TARO%demo,b"
                                                                            << ""
                                                                            << "x%s,b%s";
    // X%s equals the sender when case is ignored, so only the sender's own spelling, x%s, remains.
    QTest::newRow("a sender also in the list is named once") << "taro%demo"
                                                             << "x%s"
                                                             << "b%s"
                                                             << "X%s,b%s"
                                                             << "x%s,b%s";
    // Here the sender is the user and is left out like any other mention of the user, yet the
    // sender's site still completes the bare c to c%demo.
    QTest::newRow("the user's own sent message goes to its recipients") << "taro%demo"
                                                                        << "taro%demo"
                                                                        << "b%t,c"
                                                                        << "b%t,c"
                                                                        << "b%t,c%demo";
}

void TstReply::replyToAllWritesEveryAddressInFull() {
    QFETCH(QString, self);
    QFETCH(QString, from);
    QFETCH(QString, toName);
    QFETCH(QString, toList);
    QFETCH(QString, atesaki);
    TArMastData rec = Received();
    // Splits at the first %: "taro%demo" gives the name "taro" and the site "demo".
    rec.set(slot::FromName, from.section('%', 0, 0).toStdString());
    rec.set(slot::FromSite, from.section('%', 1).toStdString());
    rec.set(slot::ToName, toName.toStdString());
    rec.set(slot::ToList, toList.toStdString());
    ReplyRig r(rec);
    QVERIFY(r.added);
    // The user's own address must be in place before the click, since the reply leaves that
    // address out.
    r.main.connection().nickname = self.section('%', 0, 0).toStdString();
    r.main.connection().siteName = self.section('%', 1).toStdString();
    r.showFirstRow();
    r.button("BtAll")->click();
    QCOMPARE(r.atesaki()->text(), atesaki);
}

// 返信 and 再送信 fill the compose window: what it held unsent goes to 草稿
// first, and the status bar says so; a reply only filled in is no writing.
void TstReply::replyKeepsWhatWasWritten_data() {
    // Names the state the compose window is brought to before the command; the test compares these
    // strings, so a new value needs its own branch there.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("drafts");
    QTest::newRow("typed, then 返信") << "typed"
                                      << "BtHenshin" << 1;
    QTest::newRow("typed, then 再送信") << "typed"
                                        << "MenuSaisoushin" << 1;
    QTest::newRow("a reply filled in, untouched, then 全員に返信") << "reply"
                                                                   << "BtAll" << 0;
    QTest::newRow("a reply filled in and edited, then 返信") << "edited reply"
                                                             << "BtHenshin" << 1;
    QTest::newRow("nothing written") << "nothing"
                                     << "BtHenshin" << 0;
}

void TstReply::replyKeepsWhatWasWritten() {
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(int, drafts);
    ReplyRig r;
    QVERIFY(r.added);
    r.showFirstRow();
    if (before == "typed") r.write("hanako%demo", "書きかけ", "大事な本文");
    // Matches both "reply" and "edited reply"; the next line then adds text for the edited one
    // only.
    if (before.endsWith("reply")) r.button("BtHenshin")->click();
    if (before == "edited reply") r.honbun()->appendPlainText("大事な本文");
    // Closed so that the visibility check at the end proves the command opened the window again.
    r.compose.close();
    if (command == "MenuSaisoushin")
        r.popupItem("MenuSaisoushin")->trigger();
    else
        r.button(command.toLatin1().constData())->click();
    int found = 0;
    for (int i = 0; i < r.main.store().MasterCount(); ++i) {
        const RecordView rec = r.record(i);
        // The original message is in the store as well, in another folder, and must not be
        // counted.
        if (rec[slot::Folder] != texts().folderNames[kDraft]) continue;
        ++found;
        // The typed and the edited rows both use this text, so one check covers whichever draft
        // was saved.
        QVERIFY(B(rec[slot::Honbun]).contains(B(sj("大事な本文"))));
    }
    QCOMPARE(found, drafts);
    QCOMPARE(r.main.statusText().startsWith("書きかけのメッセージを草稿に保存しました"),
             drafts > 0);
    QVERIFY(r.compose.isVisible());
    // The title typed above has no "t" in it, so finding one shows that "Re: t" or the resent "t"
    // replaced it.
    QVERIFY(r.title()->text().contains("t"));  // the window now holds the reply or resend
}

// "Re: " is put in front unless the title already has Re: somewhere, compared with case. So "Fw:
// Re: t" stays as it is, while "re: t" becomes "Re: re: t".
void TstReply::replyTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reply");
    QTest::newRow("plain") << "t"
                           << "Re: t";
    QTest::newRow("already a reply") << "Re: t"
                                     << "Re: t";
    QTest::newRow("Re: anywhere") << "Fw: Re: t"
                                  << "Fw: Re: t";
    QTest::newRow("lower-case re: counts not") << "re: t"
                                               << "Re: re: t";
    QTest::newRow("empty") << ""
                           << "Re: ";
}

void TstReply::replyTitle() {
    QFETCH(QString, title);
    QFETCH(QString, reply);
    ReplyRig r(Received(title.toStdString()));
    QVERIFY(r.added);
    r.showFirstRow();
    // Calls the handler directly, passing the button as its argument, instead of clicking.
    r.main.BtHenshinClick(r.button("BtHenshin"));
    QCOMPARE(r.title()->text(), reply);
}

void TstReply::replyQuotesTheBodyAndKeepsTheRecord() {
    ReplyRig r;
    QVERIFY(r.added);
    // A reply fills 家族 from the message but must leave this field alone, so it gets a value to
    // keep.
    r.shubetsu()->setEditText("kind kept");
    r.showFirstRow();
    r.popupItem("MenuHenshin")->trigger();
    // toPlainText() separates lines with a bare LF, so the CR LF of the quoted text does not show
    // here.
    QCOMPARE(r.honbun()->toPlainText(), QString(">line 1\n>line 2"));
    QCOMPARE(r.kankei()->currentText(), QString("家族"));
    QCOMPARE(r.shubetsu()->currentText(), QString("kind kept"));
    const RecordView rec = r.record(0);
    // The quote marks and the "Re: " belong to the compose window only; the stored record keeps
    // its CR LF and its title.
    QCOMPARE(B(rec[slot::Honbun]), QByteArray("line 1\r\nline 2"));
    QCOMPARE(B(rec[slot::Title]), QByteArray("t"));
}

void TstReply::resend() {
    TArMastData sent = Received("sent once");
    sent.set(slot::Folder, texts().folderNames[kSent]);
    sent.set(slot::Kankei, "free text");
    ReplyRig r(sent);
    QVERIFY(r.added);
    // The rig drew the kRead list, which does not hold this record, so its own folder has to be
    // selected and drawn.
    r.main.selectTreeNode(kSent);
    r.main.TreeVClick();
    r.shubetsu()->setEditText("kind kept");
    r.main.setStatusText("untouched");
    // Before any row was shown the pop-up has no message to act on.
    r.popupItem("MenuSaisoushin")->trigger();
    QVERIFY(!r.compose.isVisible());
    r.showFirstRow();
    r.popupItem("MenuSaisoushin")->trigger();
    QVERIFY(r.compose.isVisible());
    // A resend takes the stored recipients as they are: no sender added, no sorting, and below no
    // "Re: " and no quote marks.
    QCOMPARE(r.atesaki()->text(), QString("b%s,a%s"));
    QCOMPARE(r.title()->text(), QString("sent once"));
    QCOMPARE(r.honbun()->toPlainText(), QString("line 1\nline 2"));
    QCOMPARE(r.kankei()->currentText(), QString("free text"));
    QCOMPARE(r.shubetsu()->currentText(), QString("kind kept"));
    // Unlike a reply, which clears the main window's status, a resend leaves it alone when there
    // is nothing unsent to save.
    QCOMPARE(r.main.statusText(), QString("untouched"));
}

void TstReply::noRowLeavesTheWindowAsItWas() {
    ReplyRig r;
    QVERIFY(r.added);
    r.main.selectTreeNode(kDraft);  // 草稿: empty
    r.main.TreeVClick();
    // Written without showing the window, so that the visibility check below can tell whether a
    // command opened it.
    r.write("kept%x", "kept", "kept");
    r.main.setStatusText("old");
    r.main.MenuHenshinClick();
    r.popupItem("MenuSaisoushin")->trigger();
    QVERIFY(!r.compose.isVisible());
    QCOMPARE(r.atesaki()->text(), QString("kept%x"));
    // The reply clears the status even without a message to answer; resend() shows that a resend
    // without one does not.
    QCOMPARE(r.main.statusText(), QString());
}

void TstReply::buttonsOnlyWhileARowIsShown() {
    ReplyRig r;
    QVERIFY(r.added);
    // The list already has a row at this point. The buttons depend on a message being shown, not
    // on the list being filled.
    QVERIFY(!r.button("BtHenshin")->isEnabled());
    QVERIFY(!r.button("BtAll")->isEnabled());
    r.showFirstRow();
    QVERIFY(r.button("BtHenshin")->isEnabled());
    QVERIFY(r.button("BtAll")->isEnabled());
    // Drawn again, the list still holds the message shown.
    r.main.TreeVClick();
    QVERIFY(r.button("BtAll")->isEnabled());
    // Another folder's list does not: the viewer empties.
    r.main.selectTreeNode(kDraft);
    r.main.TreeVClick();
    QVERIFY(!r.button("BtAll")->isEnabled());
}

void TstReply::fillingClearsAnEarlierStatus_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("a reply") << "MenuHenshin";
    QTest::newRow("a resend") << "MenuSaisoushin";
    QTest::newRow("everything cleared for a new message") << "A1";
}

// What the last send said is not about the message the window holds now.
void TstReply::fillingClearsAnEarlierStatus() {
    QFETCH(QString, item);
    ReplyRig r;
    QVERIFY(r.added);
    r.showFirstRow();
    // Set directly on the status bar, as if a send had just ended, so no transport is needed.
    r.compose.findChild<SimpleStatusBar*>("StatusBar")->setText(QStringLiteral("送信受付完了"));
    // This action belongs to the compose window; the other two are in the main window's pop-up.
    if (item == "A1")
        r.compose.findChild<QAction*>("A1")->trigger();
    else
        r.popupItem(item.toLatin1().constData())->trigger();
    QCOMPARE(r.compose.statusText(), QString());
}

QTEST_MAIN(TstReply)
#include "store/MasterTable.h"
#include "tst_reply.moc"
