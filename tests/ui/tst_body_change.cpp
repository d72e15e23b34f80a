// A body changed in the viewer and not stored with 本文 → 変更: moving to
// another message, closing or fetching asks 保存 / 破棄 / キャンセル first;
// an unchanged body asks nothing.
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "ReadingFixture.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/ModalSteps.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

class TstBodyChange : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void changedBodyIsAskedAbout_data();
    void changedBodyIsAskedAbout();
    void bodyWithAVeryLongLineIsShownCutAndKept();
};

// In these rows only 保存 changes the stored body, and only キャンセル stops the action; 破棄 and an
// unchanged body let it go on with the record as it was.
void TstBodyChange::changedBodyIsAskedAbout_data() {
    QTest::addColumn<QString>("action");  // move, close, fetch
    QTest::addColumn<bool>("change");     // the keys change the text
    QTest::addColumn<QString>("answer");  // the button pressed; "" when nothing is asked
    QTest::addColumn<QString>("stored");  // record 0's body afterwards
    QTest::addColumn<bool>("goesOn");     // the move, close or fetch happened
    QTest::addColumn<QString>("pane");    // the viewer's text afterwards ("" when closed)
    // The text is added at the end of the body that Rec makes for the sender hanako, so typed is
    // kept plus 追記.
    const QString typed = "body of hanako追記";
    const QString kept = "body of hanako";
    QTest::newRow("move, 保存 stores it")
        << "move" << true << "保存" << typed << true << "body of jiro";
    QTest::newRow("move, 破棄 drops it")
        << "move" << true << "破棄" << kept << true << "body of jiro";
    QTest::newRow("move, キャンセル stays on the changed body")
        << "move" << true << "キャンセル" << kept << false << typed;
    QTest::newRow("move, unchanged body asks nothing")
        << "move" << false << "" << kept << true << "body of jiro";
    QTest::newRow("close, 保存 stores it") << "close" << true << "保存" << typed << true << "";
    QTest::newRow("close, キャンセル keeps the window")
        << "close" << true << "キャンセル" << kept << false << typed;
    QTest::newRow("fetch, 破棄 shows the stored body again")
        << "fetch" << true << "破棄" << kept << true << kept;
    QTest::newRow("fetch, キャンセル fetches nothing")
        << "fetch" << true << "キャンセル" << kept << false << typed;
    QTest::newRow("fetch, unchanged body asks nothing")
        << "fetch" << false << "" << kept << true << kept;
}

void TstBodyChange::changedBodyIsAskedAbout() {
    QFETCH(QString, action);
    QFETCH(bool, change);
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    QFETCH(bool, goesOn);
    QFETCH(QString, pane);
    vmtest::ReadingWindow t;
    // The confirmation date replaces Rec's default value. The records are added in this order, and
    // the checks below rely on hanako being row 0 and jiro row 1 in both the store and the list.
    for (const char* from : {"hanako", "jiro"})
        QVERIFY(t.add(vmtest::Rec(from, kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00")));
    // The folder is chosen first, because show() picks its row from whatever the list holds then.
    t.node(kRead);
    t.show(0);
    t.memo()->moveCursor(QTextCursor::End);
    if (change) {
        // The text arrives as an input method commit, the way Japanese input does, so it passes
        // through the editor's own editing and not through a setter.
        QInputMethodEvent commit;
        commit.setCommitString("追記");
        QApplication::sendEvent(t.memo(), &commit);
    } else {
        // These keys reach the viewer but only move the cursor, so key presses alone must not
        // count as a change.
        QTest::keyClick(t.memo(), Qt::Key_Left);
        QTest::keyClick(t.memo(), Qt::Key_End);
    }

    vmtest::ModalSteps steps;
    // The answer is lined up before the action, since a modal question holds up the call that
    // opens it until a button is pressed.
    steps.press(answer);
    QSignalSpy closed(&t.w, &TFormMain::formClosed);
    if (action == "move") {
        t.show(1);
    } else if (action == "close") {
        t.w.close();
    } else {
        // The fixture's fetch handler only counts, so no request is sent and f.fetches tells
        // whether the fetch was let through.
        t.f.child<QToolButton>("BtGet")->click();
    }

    // An empty answer expects no question at all; any other expects exactly one.
    QCOMPARE(steps.ran, answer.isEmpty() ? 0 : 1);
    QCOMPARE(B(t.record(0)[slot::Honbun]), B(sj(stored.toUtf8().constData())));
    if (action == "move") {
        QCOMPARE(t.label("LabelFromID"), QString(goesOn ? "jiro" : "hanako"));
        QCOMPARE(t.w.CurrentRow(), goesOn ? 1 : 0);
        // show(1) has already selected row 1 when the question comes, so キャンセル must also put the
        // selection back on row 0, or list and viewer would disagree.
        QVERIFY(t.w.listRowSelected(goesOn ? 1 : 0));
    }
    if (action == "close") QCOMPARE(closed.count(), goesOn ? 1 : 0);
    if (action == "fetch") QCOMPARE(t.f.fetches, goesOn ? 1 : 0);
    // The viewer's text is skipped only where the window really closed.
    if (action != "close" || !goesOn) QCOMPARE(t.memo()->toPlainText(), pane);
    // What was kept with キャンセル is still stored by 変更.
    if (!goesOn) {
        t.w.U1Click();
        // In the キャンセル rows pane is the changed text, so record 0 goes from "body of hanako",
        // checked above, to "body of hanako追記".
        QCOMPARE(B(t.record(0)[slot::Honbun]), B(sj(pane.toUtf8().constData())));
    }
}

// A body of one line of a megabyte is shown at once, cut into lines the
// editor lays out one at a time; those lines are not the stored body, so
// keys, 消去 and 変更 there change nothing and moving on asks nothing.
void TstBodyChange::bodyWithAVeryLongLineIsShownCutAndKept() {
    vmtest::ReadingWindow t;
    TArMastData big = vmtest::Rec("hanako", kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00");
    std::string line;
    while (line.size() < 1024 * 1024) line += sj("長い本文abc");
    big.set(slot::Honbun, line);
    QVERIFY(t.add(big));
    QVERIFY(t.add(vmtest::Rec("jiro", kRead, "2026/03/01 10:00:00", "2026/03/01 11:00:00")));
    t.node(kRead);
    t.show(0);
    QVERIFY(t.memo()->isReadOnly());
    QVERIFY(t.memo()->blockCount() > 100);
    QTest::keyClick(t.memo(), Qt::Key_A);
    t.w.E1Click();
    t.w.U1Click();
    QCOMPARE(B(t.record(0)[slot::Honbun]), B(line));
    vmtest::ModalSteps steps;
    t.show(1);
    QCOMPARE(steps.ran, 0);
    // An ordinary body is editable again.
    QVERIFY(!t.memo()->isReadOnly());
    QCOMPARE(t.memo()->toPlainText(), QString("body of jiro"));
}

QTEST_MAIN(TstBodyChange)
#include "store/MasterTable.h"
#include "tst_body_change.moc"
