// Read confirmations through the main window: a received message shown first
// is confirmed to its sender, and the confirmations a fetch collects show in
// the list and the viewer without redrawing them.
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>
#include <QtTest>

#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "support/ByteLists.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/Jobs.h"
#include "ui/ScriptedWindow.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

// A window on a scripted transport, with the account taro of demo.
struct Rig : vmtest::ScriptedWindow {
    // Whether the table took the record; the caller checks it.
    [[nodiscard]] bool add(const std::string& fromName, FolderId folder,
                           const std::string& fromDate, const std::string& kakuninbi) {
        TArMastData r{};
        r.set(slot::FromName, fromName);
        r.set(slot::Title, "title " + fromDate);
        r.set(slot::FromDate, fromDate);
        r.set(slot::Kakuninbi, kakuninbi);
        r.set(slot::FromSite, "demo");
        r.set(slot::FromUser, "u9");
        r.set(slot::FromHost, "hanako.example");
        r.set(slot::Folder, texts().folderNames[folder]);
        return w->store().AddMaster(r);
    }
    void node(FolderId n) {
        w->selectTreeNode(n);
        w->TreeVClick();
    }
    // A click on the list row showing `record`.
    void show(int record) {
        const auto& rows = w->listModel().recordRows();
        const int listRow = int(std::find(rows.begin(), rows.end(), record) - rows.begin());
        w->findChild<QTreeView*>("LViewData")
            ->selectionModel()
            ->select(w->listModel().index(listRow, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        w->LViewDataClick();
    }
    QByteArray cellOf(int record) {
        const auto& rows = w->listModel().recordRows();
        const int listRow = int(std::find(rows.begin(), rows.end(), record) - rows.begin());
        return B(w->listModel().cell(listRow, kColConfirmed));
    }
};

}  // namespace

class MainFeedbackTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void shownFirstIsConfirmedToItsSender();
    void folderSwitchDuringTheConfirmation();
    void collectedDatesShowAtOnce_data();
    void collectedDatesShowAtOnce();
    void collectionDuringAFolderSwitch_data();
    void collectionDuringAFolderSwitch();
};

void MainFeedbackTest::shownFirstIsConfirmedToItsSender() {
    Rig r;
    QVERIFY(r.add("hanako", kInbox, "2026/03/01 10:00:00", texts().midoku));
    r.node(kInbox);
    r.t.answer("x\tOK(PGM)\r\ny\tOK(PGM)\r\n");
    r.show(0);
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.t.calls.size(), size_t(1));
    QCOMPARE(B(r.t.calls[0].url), QByteArray("http://hanako.example/bn/WbMessage.exe?"));
    QCOMPARE(vmtest::Lines(r.t.calls[0].post.fields),
             (QList<QByteArray>{"COMMAND=FEEDBACK", "TONAME=taro", "TOHOST=h.example", "TOUSER=u7",
                                "FROMNAME=hanako", "FROMDATE=2026/03/01 10:00:00", "FROMUSER=u9",
                                "FROMHOST=hanako.example"}));
    // Shown again, it is confirmed already.
    r.show(0);
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.t.calls.size(), size_t(1));
}

// The confirmation of A waits on the network; meanwhile the user switches to
// the root list and shows B. When its answer comes, the viewer still shows B,
// all of it, and A stays read in 既読 with its stamp in its row.
void MainFeedbackTest::folderSwitchDuringTheConfirmation() {
    vmtest::FixedClock clock(2024, 3, 15, 14, 30, 5);
    Rig r;
    QVERIFY(r.add("hanako", kInbox, "2026/03/01 10:00:00", texts().midoku));
    QVERIFY(r.add("jiro", kRead, "2026/03/01 11:00:00", "2024/01/01 00:00:00"));
    r.node(kInbox);
    r.t.answer("x\tOK(PGM)\r\ny\tOK(PGM)\r\n");
    r.t.hold();
    r.show(0);
    QVERIFY(r.t.held());
    r.node(kRoot);
    r.show(1);
    r.t.release();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.t.calls.size(), size_t(1));
    QVERIFY(vmtest::Lines(r.t.calls[0].post.fields).contains("FROMNAME=hanako"));
    QCOMPARE(r.label("LabelFromID"), QString("jiro"));
    QCOMPARE(r.label("LabelUptime"), QString("2024/01/01 00:00:00"));
    QCOMPARE(B(r.w->store().at(0)[slot::Kakuninbi]), QByteArray("2024/03/15 14:30:05"));
    QCOMPARE(B(r.w->store().at(0)[slot::Folder]), B(texts().folderNames[kRead]));
    QCOMPARE(r.cellOf(0), QByteArray("2024/03/15 14:30:05"));
}

void MainFeedbackTest::collectedDatesShowAtOnce_data() {
    QTest::addColumn<FolderId>("node");
    QTest::addColumn<int>("viewed");  // the record the viewer shows
    QTest::newRow("sent list, the viewer on the confirmed message") << kSent << 1;
    QTest::newRow("root list, the viewer on another message") << kRoot << 0;
}

void MainFeedbackTest::collectedDatesShowAtOnce() {
    QFETCH(FolderId, node);
    QFETCH(int, viewed);
    Rig r;
    QVERIFY(r.add("hanako", kRead, "2026/03/01 08:00:00", "2026/03/01 08:30:00"));
    QVERIFY(r.add("taro", kSent, "2026/03/01 09:00:00", texts().midoku));
    r.node(node);
    r.show(viewed);
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.cellOf(1), B(texts().midoku));
    // The timer's fetch: nothing new, one confirmation; no redraw of the list.
    r.t.answerService("OK(PGM)", "");
    r.t.answerService("OK(PGM)", "FB\t2026/03/01 09:00:00\t2026/03/02 07:00:00\tFEEDBACK\r\n");
    r.w->SaishinShutoku(false);
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.t.calls.size(), size_t(2));
    QCOMPARE(r.cellOf(1), QByteArray("2026/03/02 07:00:00"));
    QCOMPARE(r.label("LabelUptime"),
             viewed == 1 ? QString("2026/03/02 07:00:00") : QString("2026/03/01 08:30:00"));
}

// The collection after a fetch waits on the network; meanwhile the user
// switches folders and shows another message. The dates go to the sent
// record, and to the list row and the viewer that show it when they come.
void MainFeedbackTest::collectionDuringAFolderSwitch_data() {
    QTest::addColumn<FolderId>("from");
    QTest::addColumn<FolderId>("to");
    QTest::addColumn<int>("viewed");  // the record shown after the switch; -1: none
    QTest::newRow("to the root list, the viewer on another message") << kSent << kRoot << 0;
    QTest::newRow("to 送信箱, the viewer on the confirmed message") << kRoot << kSent << 1;
    QTest::newRow("to 受信箱, which lists none of them") << kSent << kInbox << -1;
}

void MainFeedbackTest::collectionDuringAFolderSwitch() {
    QFETCH(FolderId, from);
    QFETCH(FolderId, to);
    QFETCH(int, viewed);
    Rig r;
    QVERIFY(r.add("hanako", kRead, "2026/03/01 08:00:00", "2026/03/01 08:30:00"));
    QVERIFY(r.add("taro", kSent, "2026/03/01 09:00:00", texts().midoku));
    r.node(from);
    r.show(1);
    QVERIFY(vmtest::JobsEnded());
    r.t.answerService("OK(PGM)", "");
    r.t.answerService("OK(PGM)", "FB\t2026/03/01 09:00:00\t2026/03/02 07:00:00\tFEEDBACK\r\n");
    r.t.hold();
    r.w->SaishinShutoku(false);
    QVERIFY(r.t.held());
    r.t.let(0);
    // The fetch's answer came; its collection is held in its turn.
    QVERIFY(QTest::qWaitFor([&] { return r.t.calls.size() == 2; }));
    QVERIFY(r.t.held());
    QVERIFY(vmtest::Lines(r.t.calls[1].post.fields).contains("COMMAND=GETFEEDBACK"));
    r.node(to);
    if (viewed >= 0) r.show(viewed);
    r.t.release();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(B(r.w->store().at(1)[slot::Kakuninbi]), QByteArray("2026/03/02 07:00:00"));
    const auto& listed = r.w->listModel().recordRows();
    const bool sentListed = std::find(listed.begin(), listed.end(), 1) != listed.end();
    QCOMPARE(sentListed, to != kInbox);
    if (sentListed) QCOMPARE(r.cellOf(1), QByteArray("2026/03/02 07:00:00"));
    if (viewed >= 0)
        QCOMPARE(r.label("LabelUptime"),
                 viewed == 1 ? QString("2026/03/02 07:00:00") : QString("2026/03/01 08:30:00"));
}

QTEST_MAIN(MainFeedbackTest)
#include "store/MasterTable.h"
#include "tst_main_feedback.moc"
