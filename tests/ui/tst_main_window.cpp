#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include "MainWindowFixture.h"
#include "core/Cp932.h"
#include "core/Record.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"
#include "support/RecordingLogSink.h"
#include "widgets/SettingsNames.h"

using namespace vm;
using namespace vm::settings;
using vmtest::B;
using vmtest::MainWindowFixture;

namespace {

// Gives null for a name no action has, and the callers use the result at once, so renaming an
// action in the window means renaming it here.
QAction* Action(TFormMain& w, const char* name) {
    return w.findChild<QAction*>(QString::fromLatin1(name));
}

// Whether the window came up; the caller checks it.
[[nodiscard]] bool ShowAndWait(TFormMain& w) {
    w.show();
    // Runs the event loop until the window is on screen or the wait times out, so what the first
    // show sets off has its chance to happen before a test looks.
    return QTest::qWaitForWindowExposed(&w);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Builds an unread inbox message. Only the date and the sender vary; the sender is plain ASCII, so
// tests can look for it in the raw bytes of Master.dat.
TArMastData Message(const char* fromDate, const char* fromName) {
    TArMastData r;
    r.set(slot::RecNo, "0001");
    r.set(slot::Title, vm::jp("件名"));
    r.set(slot::Honbun, "body");
    r.set(slot::FromDate, fromDate);
    r.set(slot::FromName, fromName);
    r.set(slot::Kakuninbi, texts().midoku);
    r.set(slot::Folder, texts().folderNames[kInbox]);
    return r;
}

}  // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void firstStartWithoutSettings();
    void settingsAreStrings();
    void interval_data();
    void interval();
    void clearingStopFetchesAtOnce();
    void closeSavesStoreUnlessAskedNot_data();
    void closeSavesStoreUnlessAskedNot();
    void storeFailureAtCloseStillWritesConnection();
    void receivedMessagesComeBackAfterNoSave();
    void listWidths_data();
    void listWidths();
    void typingThenClearingPassword();
    void passwordIsStoredProtected();
    void legacyPlainPasswordIsReprotected();
    void undecryptablePasswordGivesNone();
    void connectionValuesSurviveRestart();
    void layoutFitsTheWindow();
    void splittersComeBack();
    void longHeaderTextsDoNotWidenTheWindow();
    void tabLeavesTheBodyAndReachesTheList();
    void destroyedWhileListingMessages();
};

void TstMainWindow::firstStartWithoutSettings() {
    MainWindowFixture f;
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QCOMPARE(w.pos(), QPoint(30, 0));
    // The design's 639 and the room of the eighth tree node, 送信待ち.
    QCOMPARE(w.size(), QSize(827, 644));
    auto* page = f.child<QTabWidget>("PageCon");
    QCOMPARE(page->tabText(page->currentIndex()), QStringLiteral("設定"));
    QCOMPARE(f.child<QLineEdit>("EdInterval")->text(), QStringLiteral("30"));
    QVERIFY(f.child<QCheckBox>("CkStop")->isChecked());
    QCOMPARE(f.child<QLineEdit>("EdDirectoryHost")->text(), QStringLiteral("127.0.0.1:8460"));
    QCOMPARE(f.child<QLineEdit>("EdPassword")->text(), TFormMain::kPasswordMask);
    QCOMPARE(f.fetches, 0);
    QVERIFY(!f.child<QTimer>("Timer1")->isActive());
    QVERIFY(!Action(w, "MenuDebug")->isVisible());
    QCOMPARE(f.child<QTreeView>("LViewData")->header()->sectionSize(8), 1);
    QCOMPARE(w.StartDir(), QDir::currentPath().toStdString());
    // At least the design height: as much as its seven nodes need.
    const int treeHeight = f.child<QWidget>("PanelTree")->height();
    QVERIFY(treeHeight >= 136);
    const int leftWidth = f.child<QSplitter>("SplitterMain")->sizes().value(0);

    w.close();
    QCOMPARE(f.stored(kWindow, "fmDirore.Left").toString(), QStringLiteral("30"));
    QCOMPARE(f.stored(kWindow, "fmDirore.Top").toString(), QStringLiteral("0"));
    QCOMPARE(f.stored(kWindow, "fmDirore.Width").toString(), QStringLiteral("827"));
    QCOMPARE(f.stored(kWindow, "fmDirore.Height").toString(), QStringLiteral("644"));
    QCOMPARE(f.stored(kSetting, kPageCon).toString(), QStringLiteral("0"));
    QCOMPARE(f.stored(kSetting, kEdInterval).toString(), QStringLiteral("30"));
    QCOMPARE(f.stored(kSetting, kCkStop).toString(), QStringLiteral("1"));
    QCOMPARE(f.stored(kSetting, kCkNokosu).toString(), QStringLiteral("0"));
    QCOMPARE(f.stored(kSetting, kLViewWidth).toString(),
             QStringLiteral("80;100;100;100;100;40;50;50;1;40;"));
    // 180 in the design's 639 (see above).
    QCOMPARE(f.stored(kSetting, kPanelList).toString(), QStringLiteral("181"));
    QCOMPARE(f.stored(kSetting, kPanelTree).toString(), QString::number(treeHeight));
    QCOMPARE(f.stored(kWindow, "fmDirore.SplitterMain").toString(), QString::number(leftWidth));
}

// What a user left in the settings comes back after a restart; a value that
// is not a number gives the design value.
void TstMainWindow::settingsAreStrings() {
    MainWindowFixture f;
    f.store(kWindow, "fmDirore.Left", "12");
    // Not a number, so the width falls back to 827, while Left beside it is still taken: one bad
    // value does not spoil the others.
    f.store(kWindow, "fmDirore.Width", "wide");
    f.store(kSetting, kPageCon, "2");
    f.store(kSetting, kPanelList, "150");
    f.store(kSetting, kLabelJikoku, "2024/01/02 03:04:05");
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QCOMPARE(w.pos().x(), 12);
    QCOMPARE(w.width(), 827);
    QCOMPARE(f.child<QTabWidget>("PageCon")->currentIndex(), 2);
    QCOMPARE(f.child<QWidget>("PanelList")->height(), 150);
    // Moves away from the stored page, so that the "1" found after the close can only come from
    // the window's state and not from the old "2".
    f.child<QTabWidget>("PageCon")->setCurrentIndex(1);
    w.close();
    QCOMPARE(f.stored(kSetting, kPageCon).toString(), QStringLiteral("1"));
    QCOMPARE(f.stored(kSetting, kPanelList).toString(), QStringLiteral("150"));
    QCOMPARE(f.stored(kSetting, kLabelJikoku).toString(), QStringLiteral("2024/01/02 03:04:05"));
    QCOMPARE(f.stored(kWindow, "fmDirore.Left").toString(), QStringLiteral("12"));
}

void TstMainWindow::interval_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fetchesAtShow");
    QTest::addColumn<int>("intervalMs");  // 0: the timer does not tick
    QTest::newRow("0: no fetch, no ticks") << "0" << 0 << 0;
    // "0" and "00" are the same number, yet only "0" holds back the first fetch. That choice goes
    // by the text; whether the timer ticks goes by the number.
    QTest::newRow("00: no ticks, but the first show fetches") << "00" << 1 << 0;
    // Text that is no number counts as 30 minutes, which is 1,800,000 ms.
    QTest::newRow("abc: 30 minutes") << "abc" << 1 << 30 * 60000;
    QTest::newRow("empty: 30 minutes") << "" << 1 << 30 * 60000;
    QTest::newRow("5: five minutes") << "5" << 1 << 5 * 60000;
    QTest::newRow("negative: no ticks") << "-5" << 1 << 0;
    // 99999 minutes are 5,999,940,000 ms, more than the int that QTimer takes. 35791 minutes is
    // the longest wait that still fits; beyond it the interval stays at INT_MAX instead of
    // wrapping round.
    QTest::newRow("too long to wait: the longest wait") << "99999" << 1 << INT_MAX;
}

void TstMainWindow::interval() {
    QFETCH(QString, text);
    QFETCH(int, fetchesAtShow);
    QFETCH(int, intervalMs);
    MainWindowFixture f;
    // 停止 is ticked unless stored otherwise, and then no row would fetch.
    f.store(kSetting, kCkStop, "0");
    f.store(kSetting, kEdInterval, text);
    TFormMain& w = f.open();
    // Opening alone must not fetch; the first show does.
    QCOMPARE(f.fetches, 0);
    QVERIFY(ShowAndWait(w));
    QCOMPARE(f.fetches, fetchesAtShow);
    // The timer has to be off while a fetch runs, so that no tick can start a second one inside
    // it. For rows without a fetch this holds trivially.
    QVERIFY(!f.timerEnabledDuringFetch);
    auto* timer = f.child<QTimer>("Timer1");
    QCOMPARE(timer->isActive(), intervalMs > 0);
    // A stopped timer may keep any interval, so it is compared only for rows that tick.
    if (intervalMs > 0) QCOMPARE(timer->interval(), intervalMs);
    w.close();
}

void TstMainWindow::clearingStopFetchesAtOnce() {
    MainWindowFixture f;
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QCOMPARE(f.fetches, 0);
    auto* stop = f.child<QCheckBox>("CkStop");
    auto* timer = f.child<QTimer>("Timer1");

    stop->click();  // clears the tick
    QCOMPARE(f.fetches, 1);
    QVERIFY(!f.timerEnabledDuringFetch);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 30 * 60000);

    // A tick fetches again; ticking 停止 again stops the timer without a fetch.
    w.Timer1Timer();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(f.fetches, 2);
    stop->click();
    QCOMPARE(f.fetches, 2);
    QVERIFY(!timer->isActive());
    // A fetch by hand switches the timer on; its next tick only switches it off.
    w.BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(f.fetches, 3);
    QVERIFY(timer->isActive());
    w.Timer1Timer();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(f.fetches, 3);
    QVERIFY(!timer->isActive());
    w.close();
}

void TstMainWindow::closeSavesStoreUnlessAskedNot_data() {
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<bool>("storeSaved");
    QTest::newRow("終了 saves") << "MenuExit" << true;
    QTest::newRow("保存しないで終了 leaves Master.dat as it was") << "MenuNoSave" << false;
}

void TstMainWindow::closeSavesStoreUnlessAskedNot() {
    QFETCH(QString, menuItem);
    QFETCH(bool, storeSaved);
    MainWindowFixture f;
    {
        TFormMain& w = f.open();
        QVERIFY(ShowAndWait(w));
        QVERIFY(w.store().AddMaster(Message("2024/01/01 10:00:00", "alice")));
        QVERIFY(w.store().AddMaster(Message("2024/01/02 10:00:00", "bob")));
        Action(w, "MenuExit")->trigger();
    }
    const QString master = f.path("Data/Master.dat");
    const QByteArray before = ReadFile(master);
    QVERIFY(before.contains("alice") && before.contains("bob"));

    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QCOMPARE(w.store().MasterCount(), 2);
    // The first show selects the inbox and lists it.
    QCOMPARE(w.selectedTreeNode(), 1);
    QCOMPARE(w.listModel().rowCount(), 2);
    // Moved to the trash: written in 削除済み, read back at the next start.
    w.store().setSlot(0, slot::Folder, texts().folderNames[kDeleted]);
    f.child<QLineEdit>("EdInterval")->setText("7");
    Action(w, menuItem.toLatin1().constData())->trigger();
    QVERIFY(!w.isVisible());

    const QByteArray after = ReadFile(master);
    if (storeSaved) {
        QVERIFY(after.contains("alice"));
        QVERIFY(after.contains(QByteArray::fromStdString(texts().folderNames[kDeleted])));
        QVERIFY(after.contains("bob"));
    } else {
        QCOMPARE(after, before);
    }
    // The settings are written either way.
    QCOMPARE(f.stored(kSetting, kEdInterval).toString(), QStringLiteral("7"));
}

// The table is a member and the list a child widget, so the table dies first;
// a window destroyed while its list shows rows must not read it afterwards.
// (The sanitizer build turns a read of the freed table into a failure.)
void TstMainWindow::destroyedWhileListingMessages() {
    MainWindowFixture f;
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QVERIFY(w.store().AddMaster(Message("2024/01/01 10:00:00", "alice")));
    QVERIFY(w.store().AddMaster(Message("2024/01/02 10:00:00", "bob")));
    // Redrawn and not yet laid out: closing the shown window lays the list
    // out again, reading every row.
    w.selectTreeNode(0);
    w.TreeVClick();
    QCOMPARE(w.listModel().rowCount(), 2);
    // The step under test. Opening again destroys the window w refers to while its list still has
    // two rows to lay out; nothing may use w from here on.
    f.open();
}

// 保存しないで終了 leaves Master.dat as it was, and a slot set past the journal
// (setSlot) is lost; what the run received comes back from the journal at the
// next start, which says so and saves it (so do the user's changes: see
// tests/store/tst_journal.cpp).
void TstMainWindow::receivedMessagesComeBackAfterNoSave() {
    MainWindowFixture f;
    {
        TFormMain& w = f.open();
        QVERIFY(ShowAndWait(w));
        QVERIFY(w.store().AddMaster(Message("2024/01/01 10:00:00", "alice")));
        Action(w, "MenuExit")->trigger();
    }
    const QString master = f.path("Data/Master.dat");
    const QString journal = f.path("Data/Master.journal");
    const QByteArray before = ReadFile(master);
    QVERIFY(before.contains("alice"));
    QVERIFY(!QFileInfo::exists(journal));
    {
        TFormMain& w = f.open();
        QVERIFY(ShowAndWait(w));
        // Received as a fetch stores it, and an edit of the run.
        QVERIFY(w.store().AddMaster(Message("2024/01/03 10:00:00", "carol")));
        QVERIFY(w.store().JournalRows({1}));
        w.store().setSlot(0, slot::Folder, texts().folderNames[kDeleted]);
        Action(w, "MenuNoSave")->trigger();
        QVERIFY(!w.isVisible());
    }
    QCOMPARE(ReadFile(master), before);
    QVERIFY(QFileInfo::exists(journal));
    {
        TFormMain& w = f.open();
        QVERIFY(ShowAndWait(w));
        QCOMPARE(w.statusText(), QString("前回保存されなかった受信・送信 1 件を復元しました"));
        QCOMPARE(w.store().MasterCount(), 2);
        QCOMPARE(QByteArray::fromStdString(std::string(w.store().at(0)[slot::Folder])),
                 QByteArray::fromStdString(texts().folderNames[kInbox]));
        QCOMPARE(QByteArray::fromStdString(std::string(w.store().at(1)[slot::FromName])),
                 QByteArray("carol"));
        QCOMPARE(w.listModel().rowCount(), 2);
        Action(w, "MenuExit")->trigger();
    }
    QVERIFY(ReadFile(master).contains("carol"));
    QVERIFY(!QFileInfo::exists(journal));
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QCOMPARE(w.store().MasterCount(), 2);
    // Nothing to restore this time: the bar holds the folder summary.
    QVERIFY(w.statusText().startsWith(QStringLiteral(" 受信箱 : 2 件")));
    w.close();
}

void TstMainWindow::storeFailureAtCloseStillWritesConnection() {
    MainWindowFixture f;
    QFile blocker(f.path("Data"));  // a file where the Data folder belongs
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QVERIFY(w.store().AddMaster(Message("2024/01/01 10:00:00", "alice")));
    // Set directly on the connection, to be looked for in the settings after the save of the
    // messages has failed.
    w.connection().nickname = "nick";
    vmtest::RecordingLogSink log;
    // The failed save is told; the user ends all the same.
    vmtest::ModalSteps steps;
    // The box is modal and keeps w.close() from returning, so its answer must be arranged
    // beforehand. The button is found by its text, so a new wording has to be changed here too.
    steps.when<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("保存せずに終了する")) b->click();
    });
    w.close();
    // Exactly one box: the failure is told once, and the answer is not asked for again.
    QCOMPARE(steps.ran, 1);
    QVERIFY(!w.isVisible());
    // The save was tried and failed: the file still blocks the folder.
    QVERIFY(log.anyLineHolds("SaveMaster"));
    QVERIFY(QFileInfo(f.path("Data")).isFile());
    QVERIFY(!QFileInfo::exists(f.path("Data/Master.dat")));
    // The connection is written although the messages could not be.
    QCOMPARE(f.stored(kSetting, kEdNickname).toString(), QStringLiteral("nick"));
}

void TstMainWindow::listWidths_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");
    // Twelve pieces come in. The last two are dropped, and the ninth, 19, becomes 1 like any other
    // value for that column.
    QTest::newRow("more than ten pieces: the rest ignored")
        << "11;12;13;14;15;16;17;18;19;20;21;22;"
        << "11;12;13;14;15;16;17;18;1;20;";
    QTest::newRow("a piece that is no number gives 0") << "x;50;60;70;80;90;95;97;5;33;"
                                                       << "0;50;60;70;80;90;95;97;1;33;";
    // Two pieces leave eight missing; they give 0, apart from the ninth column, which is 1 here
    // too.
    QTest::newRow("fewer pieces: the missing ones give 0") << "44;55;"
                                                           << "44;55;0;0;0;0;0;0;1;0;";
    // An empty value counts as none stored, not as ten missing pieces, which would hide nearly
    // every column.
    QTest::newRow("empty keeps the design widths") << ""
                                                   << "80;100;100;100;100;40;50;50;1;40;";
}

void TstMainWindow::listWidths() {
    QFETCH(QString, stored);
    QFETCH(QString, written);
    MainWindowFixture f;
    f.store(kSetting, kLViewWidth, stored);
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QHeaderView* header = f.child<QTreeView>("LViewData")->header();
    const QStringList widths = written.split(';', Qt::SkipEmptyParts);
    for (int c = 0; c < 9; ++c) QCOMPARE(QString::number(header->sectionSize(c)), widths[c]);
    // The last column stretches to the list's width, and keeps its setting.
    QVERIFY(header->sectionSize(9) >= widths[9].toInt());
    w.close();
    QCOMPARE(f.stored(kSetting, kLViewWidth).toString(), written);
}

void TstMainWindow::typingThenClearingPassword() {
    MainWindowFixture f;
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    auto* edit = f.child<QLineEdit>("EdPassword");
    edit->setFocus();
    // The mask is selected as a whole, so the first letter replaces it.
    edit->selectAll();
    QTest::keyClicks(edit, "abc");
    // curPass follows the typing itself; neither leaving the field nor closing the window is
    // needed.
    QVERIFY2(w.connection().curPass == "abc", "typing did not replace curPass");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QString());
    // An emptied field means no password, unlike the mask, which means the password is unchanged.
    QVERIFY2(w.connection().curPass.empty(), "an emptied field left a password");
    // Putting the mask back does not touch the password.
    QTest::keyClicks(edit, "xyz");
    edit->setText(TFormMain::kPasswordMask);
    QVERIFY2(w.connection().curPass == "xyz", "the mask replaced curPass");
    w.close();
}

void TstMainWindow::passwordIsStoredProtected() {
    MainWindowFixture f;
    // Mixed on purpose: the Japanese half tests the way through CP932 and back, and the ASCII
    // "word" would be readable in the settings text whatever the encoding.
    const std::string typed = vm::jp("パス-word");
    {
        TFormMain& w = f.open();
        QVERIFY(ShowAndWait(w));
        // The window holds CP932 while the field wants Unicode, hence the detour through UTF-8.
        f.child<QLineEdit>("EdPassword")->setText(QString::fromStdString(Cp932ToUtf8(typed)));
        w.close();
    }
    const QString stored = f.stored(kSetting, kCurPass).toString();
    QVERIFY(stored.startsWith("vmenc1:"));
    QVERIFY(!f.settingsText().contains("word"));

    TFormMain& w = f.open();
    // Read before the window is shown: opening it is enough to unlock the stored value.
    QVERIFY2(w.connection().curPass == typed, "the password did not come back after a restart");
    QCOMPARE(f.child<QLineEdit>("EdPassword")->text(), TFormMain::kPasswordMask);
}

void TstMainWindow::legacyPlainPasswordIsReprotected() {
    MainWindowFixture f;
    // Without the vmenc1: prefix the value is taken as the password itself, and the next close
    // writes it back protected.
    f.store(kSetting, kCurPass, "old-plain");
    {
        TFormMain& w = f.open();
        QVERIFY2(w.connection().curPass == "old-plain", "a plain stored value was not taken");
        QVERIFY(ShowAndWait(w));
        w.close();
    }
    QVERIFY(f.stored(kSetting, kCurPass).toString().startsWith("vmenc1:"));
    QVERIFY(!f.settingsText().contains("old-plain"));
    // A third start shows that the value written in the new form still yields the old password.
    QVERIFY2(f.open().connection().curPass == "old-plain", "the re-protected value did not open");
}

void TstMainWindow::undecryptablePasswordGivesNone() {
    MainWindowFixture f;
    std::string foreign, err;
    // Protected under a different key file, so it is well formed but cannot be opened with the
    // window's own key.
    QVERIFY(f.box("other.key")->Protect("lost-pw", foreign, err));
    f.store(kSetting, kCurPass, QString::fromStdString(foreign));

    TFormMain& w = f.open();
    QVERIFY2(w.connection().curPass.empty(), "a value that does not open gave a password");
    // The log window comes after the main window: the line waits for the first show.
    vmtest::RecordingLogSink log;
    QVERIFY(ShowAndWait(w));
    QVERIFY(log.anyLineHolds("fmDirore.curPass"));
    // The log names the setting but shows neither the password nor its protected form.
    QVERIFY(!log.anyLineHolds("lost-pw") && !log.anyLineHolds(foreign));
    w.close();
    // Kept as it was, in case its key comes back.
    QCOMPARE(f.stored(kSetting, kCurPass).toString(), QString::fromStdString(foreign));
}

void TstMainWindow::connectionValuesSurviveRestart() {
    MainWindowFixture f;
    {
        TFormMain& w = f.open();
        QVERIFY(ShowAndWait(w));
        // Typed as one key with Japanese text, as an input method hands it over.
        QTest::sendKeyEvent(QTest::Press, f.child<QLineEdit>("EdSiteName"), Qt::Key_unknown,
                            QStringLiteral("サイト"), Qt::NoModifier);
        QTest::keyClicks(f.child<QLineEdit>("EdNickname"), "nick");
        // These have no typing step in the test, so they are set on the connection and
        // showConnection carries them to the labels and the check box.
        w.connection().host = "host.example:8080";
        w.connection().sysUser = "u0001";
        w.connection().dynamic = "$abc";
        w.connection().nokosu = true;
        w.showConnection();
        w.SaveConnectionSettings();
        // An empty status line: saving reported no trouble.
        QCOMPARE(w.statusText(), QString());
        w.close();
    }
    TFormMain& w = f.open();
    // The second window is not shown; all values are expected right after opening. Text is
    // compared as CP932 bytes, the form the connection holds.
    QCOMPARE(B(w.connection().siteName), B(vm::jp("サイト")));
    QCOMPARE(B(w.connection().nickname), QByteArray("nick"));
    QCOMPARE(B(w.connection().host), QByteArray("host.example:8080"));
    QCOMPARE(f.child<QLabel>("LabelHost")->text(), QStringLiteral("host.example:8080"));
    QCOMPARE(f.child<QLabel>("LabelSysUser")->text(), QStringLiteral("u0001"));
    QCOMPARE(f.child<QLabel>("LabelDynamic")->text(), QStringLiteral("$abc"));
    QVERIFY(f.child<QCheckBox>("CkNokosu")->isChecked());
    QCOMPARE(f.stored(kSetting, kCkNokosu).toString(), QStringLiteral("1"));
}

// A long title or host name is cut to the width the window has, the full
// text in the tooltip; the window keeps its size, and so do the settings.
// At the design size every tree node is in view and the list fills its
// width; a larger window gives the list rows as well as the viewer text.
void TstMainWindow::layoutFitsTheWindow() {
    MainWindowFixture f;
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    auto* tree = f.child<QTreeWidget>("TreeV");
    const QRect inView = tree->viewport()->rect();
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QVERIFY(inView.contains(tree->visualItemRect(root)));
    for (int n = 0; n < root->childCount(); ++n)
        QVERIFY2(inView.contains(tree->visualItemRect(root->child(n))),
                 qPrintable(root->child(n)->text(0)));
    auto* list = f.child<QTreeView>("LViewData");
    QCOMPARE(list->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("フォルダー"));
    QHeaderView* header = list->header();
    QVERIFY(header->sectionViewportPosition(9) + header->sectionSize(9) >=
            list->viewport()->width());

    const int listHeight = f.child<QWidget>("PanelList")->height();
    const int viewerHeight = f.child<QWidget>("PanelViewer")->height();
    w.resize(1600, 1100);
    QCoreApplication::processEvents();
    const int grown = f.child<QWidget>("PanelList")->height() - listHeight;
    QVERIFY2(grown >= 150, qPrintable(QString::number(grown)));
    QVERIFY(f.child<QWidget>("PanelViewer")->height() > viewerHeight);
    QCOMPARE(header->sectionViewportPosition(9) + header->sectionSize(9),
             list->viewport()->width());
    w.close();

    // Opened large before any list height was kept: the list has its share.
    MainWindowFixture large;
    large.store(kWindow, "fmDirore.Width", "1600");
    large.store(kWindow, "fmDirore.Height", "1100");
    TFormMain& big = large.open();
    QVERIFY(ShowAndWait(big));
    const int share = large.child<QWidget>("PanelList")->height();
    QVERIFY2(share >= 300, qPrintable(QString::number(share)));
    big.close();
}

// The splitters' places come back after a restart, the left pane's width
// from section "Window".
void TstMainWindow::splittersComeBack() {
    MainWindowFixture f;
    {
        TFormMain& w = f.open();
        QVERIFY(ShowAndWait(w));
        auto* main = f.child<QSplitter>("SplitterMain");
        const QList<int> sizes = main->sizes();
        main->setSizes({220, sizes[0] + sizes[1] - 220});
        auto* right = f.child<QSplitter>("SplitterRight");
        const QList<int> rightSizes = right->sizes();
        right->setSizes({300, rightSizes[0] + rightSizes[1] - 300});
        w.close();
    }
    QCOMPARE(f.stored(kWindow, "fmDirore.SplitterMain").toString(), QStringLiteral("220"));
    QCOMPARE(f.stored(kSetting, kPanelList).toString(), QStringLiteral("300"));
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    QCOMPARE(f.child<QSplitter>("SplitterMain")->sizes().value(0), 220);
    QCOMPARE(f.child<QWidget>("PanelList")->height(), 300);
    w.close();
}

void TstMainWindow::longHeaderTextsDoNotWidenTheWindow() {
    MainWindowFixture f;
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    const QSize size = w.size();
    const QString title = QString(200, QChar(0x3042)) + QStringLiteral("終");
    TArMastData m = Message("2024/01/01 00:00:00", "hanako");
    m.set(slot::Title, Utf8ToCp932(title.toStdString()));
    QVERIFY(w.store().AddMaster(m));
    w.selectTreeNode(kInbox);
    w.TreeVClick();
    auto* list = f.child<QTreeView>("LViewData");
    list->selectionModel()->select(w.listModel().index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.LViewDataClick();
    const std::string host = std::string(300, 'h') + ".example";
    w.connection().host = host;
    w.showConnection();
    QCoreApplication::processEvents();
    QCOMPARE(w.size(), size);
    for (const auto& [name, full] :
         {std::pair{"LabelTitle", title}, std::pair{"LabelHost", QString::fromStdString(host)}}) {
        auto* label = f.child<QLabel>(name);
        QCOMPARE(label->text(), full);
        label->grab();  // as when it is painted
        QVERIFY2(label->toolTip() == full, name);
    }
    // The close waits for the read confirmation still running.
    QVERIFY(vmtest::JobsEnded());
    w.close();
    QCOMPARE(f.stored(kWindow, "fmDirore.Width").toInt(), size.width());
}

// Tab in the body moves the focus on instead of typing a tab into a stored
// message, and the message list can be reached with the keyboard.
void TstMainWindow::tabLeavesTheBodyAndReachesTheList() {
    MainWindowFixture f;
    TFormMain& w = f.open();
    QVERIFY(ShowAndWait(w));
    // A widget has the focus only in the active window, so without this the hasFocus checks would
    // fail whatever Tab does.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* memo = f.child<QPlainTextEdit>("MemoHonbun");
    auto* list = f.child<QTreeView>("LViewData");
    for (Qt::KeyboardModifiers mod :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        memo->setFocus();
        QVERIFY(memo->hasFocus());
        // Qt reports Shift+Tab as a key of its own, Key_Backtab.
        QTest::keyClick(memo, mod ? Qt::Key_Backtab : Qt::Key_Tab, mod);
        QVERIFY(!memo->hasFocus());
        QCOMPARE(memo->toPlainText(), QString());
        // Tab alone is no edit of the body (Shift, as any key, is).
        if (!mod) QCOMPARE(w.EditRow(), -1);
    }
    bool reached = false;
    // The limit of 40 ends the test when the focus goes round without ever meeting the list; the
    // number of stops before it does not matter.
    for (int i = 0; i < 40 && !reached; ++i) {
        QVERIFY(QApplication::focusWidget());
        // Sent to whichever widget has the focus now, so each press continues from where the last
        // one led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = list->hasFocus();
    }
    QVERIFY(reached);
    w.close();
}

QTEST_MAIN(TstMainWindow)
#include "store/MasterTable.h"
#include "tst_main_window.moc"
