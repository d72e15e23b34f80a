// The claim window from the main window: opening it on the row last shown,
// the two boxes, the comment that stays, cancelling, and what the status bar
// shows. Run under a Japanese locale as well as C.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "claim/TFormClaim.h"
#include "support/ByteLists.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"
#include "support/RecordingTransport.h"
#include "ui/ReadingFixture.h"

using namespace vm;
using namespace vmtest;
using vmtest::B;
using vmtest::Lines;
using vmtest::ModalSteps;
using vmtest::sj;

namespace {

// A record as a fetch stores it: the sender's time apart from the arrival.
TArMastData Received(const std::string& from, const std::string& arrived) {
    // The arrival comes from the caller while the sender's time is fixed at 09:00:00 on the next
    // line. Keeping the two apart lets boxes() notice swapped edits: with an arrival of 10:00:00,
    // EditFromDate must show 09:00:00 and EditDate 10:00:00.
    TArMastData r = vmtest::Rec(from, kRead, arrived, "2026/03/01 11:00:00");
    r.set(slot::Soushinbi, "2026/03/01 09:00:00");
    r.set(slot::ToName, "taro%demo");
    r.set(slot::Kankei, sj("知人"));
    r.set(slot::Shubetsu, sj("一般連絡"));
    return r;
}

// The base is built first, so f and w exist when the members here are initialised. On the way out
// the order is reversed: claim and transport go before the main window that was given them, so a
// test that sends a report waits for JobsEnded() before its rig leaves scope.
struct ClaimWindow : vmtest::ReadingWindow {
    RecordingTransport transport;
    TFormClaim claim{f.settings()};

    ClaimWindow() {
        w.useTransport(transport);
        // The claim window works on the main window's own store and client, which is why a report
        // sent from it ends up in transport.calls.
        claim.link(w.store(), w.client());
        // The claim window is the one window handed over; the other five places are null, so tests
        // on this rig stay with the claim window's ways in.
        w.setWindows(nullptr, nullptr, nullptr, &claim, nullptr, nullptr);
        f.child<QLineEdit>("EdDirectoryHost")->setText("dir.example");
    }
    template <typename T>
    T* part(const char* name) {
        // Callers use the result without checking it, so the name has to match the widget's object
        // name and T its class; findChild gives null otherwise.
        return claim.findChild<T*>(QString::fromLatin1(name));
    }
    QString edit(const char* name) { return part<QLineEdit>(name)->text(); }
    // The form lines are picked by position: 11 is the CLAIM= line and 12 the COMMENT= line. A
    // field added before them in the request shifts both indexes. at() throws when the call or the
    // line does not exist.
    QByteArray claimField(size_t call) { return B(transport.calls.at(call).post.fields.at(11)); }
    QByteArray commentField(size_t call) { return B(transport.calls.at(call).post.fields.at(12)); }
};

}  // namespace

// Qt Test runs a slot once for each row of its _data slot, and every test here builds its own
// ClaimWindow, so no tick, comment or status text carries over between rows.
class ClaimWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this after each row, also after a failed one. The test's rig is a local
    // variable and is already destroyed by then.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void texts();
    void boxes_data();
    void boxes();
    void cancelLeavesStatusBar_data();
    void cancelLeavesStatusBar();
    void secondReportKeepsBoxesAndComment();
    void popupItemBeforeAnyRowWasShown();
    void noWindow_data();
    void noWindow();
    void buttonOnlyWhileShownRowIsCurrent();
    void reportRunsWhileTheWindowWorks();
};

void ClaimWindowTest::texts() {
    // The second run of this suite is meant to see a Japanese locale.
    if (qgetenv("LC_ALL").startsWith("ja_JP"))
        QCOMPARE(QLocale::system().language(), QLocale::Japanese);
    ClaimWindow t;
    // The expected captions are UTF-16 literals fixed at compile time, so the runs under different
    // locales are compared with the same text.
    QCOMPARE(t.claim.windowTitle(), QStringLiteral("クレーム報告"));
    QCOMPARE(t.part<QCheckBox>("CkKankei")->text(), QStringLiteral("不正"));
    QCOMPARE(t.part<QCheckBox>("CkShubetsu")->text(), QStringLiteral("不正"));
    QCOMPARE(t.part<QPushButton>("Button1")->text(), QStringLiteral("クレーム報告実行"));
    QCOMPARE(t.part<QPushButton>("Button2")->text(), QStringLiteral("キャンセル"));
    QCOMPARE(t.claim.size(), QSize(251, 279));
    QVERIFY(!t.part<QLineEdit>("EditTitle")->isEnabled());
    QVERIFY(t.part<QLineEdit>("EditTitle")->isReadOnly());
}

void ClaimWindowTest::boxes_data() {
    QTest::addColumn<bool>("kankei");
    QTest::addColumn<bool>("shubetsu");
    QTest::addColumn<QByteArray>("claim");  // empty: nothing is reported
    QTest::newRow("neither: warning, window stays") << false << false << QByteArray();
    // The claim is two places split by a tab, relationship first and kind second. An unticked box
    // leaves its place empty but the tab stays, so this row ends in a tab and the next one begins
    // with it.
    QTest::newRow("relationship") << true << false << "CLAIM=" + B(sj("関係不正")) + "\t";
    QTest::newRow("kind") << false << true << "CLAIM=\t" + B(sj("種別不正"));
    QTest::newRow("both") << true << true
                          << "CLAIM=" + B(sj("関係不正")) + "\t" + B(sj("種別不正"));
}

void ClaimWindowTest::boxes() {
    QFETCH(bool, kankei);
    QFETCH(bool, shubetsu);
    QFETCH(QByteArray, claim);
    ClaimWindow t;
    QVERIFY(t.add(Received("hanako%demo", "2026/03/01 10:00:00")));
    t.node(kRead);
    t.show(0);
    // The answer is queued for the warning row too, where it must stay unused.
    t.transport.answer("OK(PGM)");
    // A known text in the status bar shows later whether the claim window wrote there: it must
    // survive when nothing is reported and be replaced when a report succeeds.
    t.w.setStatusText(sj("前の表示"));

    ModalSteps steps;
    QString warning;
    bool stayedOpen = false;
    QStringList shown;
    // BtClaimClick() does not return until the claim window has closed, so everything done inside
    // the window is registered as a step beforehand.
    steps.when<TFormClaim>([&](TFormClaim*) {
        shown << t.edit("EditFromName") << t.edit("EditTitle") << t.edit("EditFromDate")
              << t.edit("EditDate") << t.edit("EditToName") << t.edit("EditKankei")
              << t.edit("EditShubetsu");
        t.part<QCheckBox>("CkKankei")->setChecked(kankei);
        t.part<QCheckBox>("CkShubetsu")->setChecked(shubetsu);
        // With both boxes clear, Button1 opens the warning and waits for it, so the step that
        // accepts it has to be in place before the click. In the other rows it stays unused and
        // warning stays empty.
        steps.when<QMessageBox>([&](QMessageBox* box) {
            warning = box->text();
            box->accept();
        });
        t.part<QPushButton>("Button1")->click();
        // The window is still visible here only if the report was refused. It then has to be
        // cancelled, or BtClaimClick() would go on waiting.
        stayedOpen = t.claim.isVisible();
        if (stayedOpen) t.part<QPushButton>("Button2")->click();
    });
    t.w.BtClaimClick();
    QVERIFY(vmtest::JobsEnded());

    // 送信日 is the sender's time, 確認日 the arrival.
    QCOMPARE(shown, (QStringList{"hanako%demo", "title-hanako%demo", "2026/03/01 09:00:00",
                                 "2026/03/01 10:00:00", "taro%demo", "知人", "一般連絡"}));
    QVERIFY(!t.claim.isVisible());
    if (claim.isEmpty()) {
        QCOMPARE(warning, QStringLiteral("不正指定　未チェック"));
        QVERIFY(stayedOpen);
        QVERIFY(t.transport.calls.empty());
        QCOMPARE(t.w.statusText(), QStringLiteral("前の表示"));
        t.transport.replies.clear();
        return;
    }
    QVERIFY(warning.isEmpty());
    QCOMPARE(t.transport.calls.size(), size_t(1));
    QCOMPARE(t.claimField(0), claim);
    QCOMPARE(t.w.statusText(), QStringLiteral("報告完了"));
    QCOMPARE(t.claim.ClaimIndex(), 0);
    // The reported message stays where it was.
    QCOMPARE(t.w.store().MasterCount(), 1);
    QCOMPARE(B(t.record(0)[slot::Folder]), B(vm::texts().folderNames[kRead]));
}

void ClaimWindowTest::cancelLeavesStatusBar_data() {
    QTest::addColumn<bool>("byTitleBar");
    QTest::newRow("キャンセル") << false;
    QTest::newRow("title bar") << true;
}

void ClaimWindowTest::cancelLeavesStatusBar() {
    QFETCH(bool, byTitleBar);
    ClaimWindow t;
    QVERIFY(t.add(Received("hanako%demo", "2026/03/01 10:00:00")));
    t.node(kRead);
    t.show(0);
    t.w.setStatusText(sj("前の表示"));
    ModalSteps steps;
    steps.when<TFormClaim>([&](TFormClaim* d) {
        // One box is ticked so that there is a valid report to hold back; with both clear, no
        // request would go out whichever way the window was closed.
        t.part<QCheckBox>("CkKankei")->setChecked(true);
        if (byTitleBar)
            d->close();
        else
            t.part<QPushButton>("Button2")->click();
    });
    t.w.BtClaimClick();
    QVERIFY(vmtest::JobsEnded());
    // This proves that the window really opened. Without it the checks below would also pass if
    // BtClaimClick() had done nothing.
    QCOMPARE(steps.ran, 1);
    QVERIFY(!t.claim.isVisible());
    QVERIFY(t.transport.calls.empty());
    QCOMPARE(t.w.statusText(), QStringLiteral("前の表示"));
}

void ClaimWindowTest::secondReportKeepsBoxesAndComment() {
    ClaimWindow t;
    QVERIFY(t.add(Received("hanako%demo", "2026/03/01 10:00:00")));
    QVERIFY(t.add(Received("jiro%demo", "2026/03/02 10:00:00")));
    t.node(kRead);
    // Replies are used in the order they are queued: the first report is accepted, the second
    // refused, and the text after the tab becomes the reason in the status bar.
    t.transport.answer("OK(PGM)");
    t.transport.answer("NG\tlater");
    ModalSteps steps;
    steps.when<TFormClaim>([&](TFormClaim*) {
        t.part<QCheckBox>("CkShubetsu")->setChecked(true);
        t.part<QPlainTextEdit>("MemoComment")
            ->setPlainText(QStringLiteral("知らない人です\n二行目"));
        t.part<QPushButton>("Button1")->click();
    });
    t.show(0);
    t.w.BtClaimClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(t.w.statusText(), QStringLiteral("報告完了"));

    // Both flags start as the opposite of what is expected, so the checks fail if the second step
    // never runs.
    bool kankei = true;
    bool shubetsu = false;
    QString comment;
    QString from;
    steps.when<TFormClaim>([&](TFormClaim*) {
        kankei = t.part<QCheckBox>("CkKankei")->isChecked();
        shubetsu = t.part<QCheckBox>("CkShubetsu")->isChecked();
        comment = t.part<QPlainTextEdit>("MemoComment")->toPlainText();
        from = t.edit("EditFromName");
        t.part<QPushButton>("Button1")->click();
    });
    t.show(1);
    t.w.BtClaimClick();
    QVERIFY(vmtest::JobsEnded());
    QVERIFY(!kankei);
    QVERIFY(shubetsu);
    QCOMPARE(comment, QStringLiteral("知らない人です\n二行目"));
    // The edits show the record of the row shown now.
    QCOMPARE(from, QString::fromStdString(t.model().cell(1, vm::kColFrom)));
    QCOMPARE(t.transport.calls.size(), size_t(2));
    // Nothing was ticked in the second opening, so equal claim lines show that the kept tick is
    // also what gets sent.
    QCOMPARE(t.claimField(1), t.claimField(0));
    QCOMPARE(t.commentField(1), "COMMENT=" + B(sj("知らない人です\r\n二行目")));
    // A refused second report never shows the first one's success.
    QCOMPARE(t.w.statusText(), QStringLiteral("報告は受け付けられませんでした : later"));
}

void ClaimWindowTest::popupItemBeforeAnyRowWasShown() {
    ClaimWindow t;
    QVERIFY(t.add(Received("hanako%demo", "2026/03/01 10:00:00")));
    t.node(kRead);
    QCOMPARE(t.w.CurrentRow(), -1);
    QString from;
    ModalSteps steps;
    steps.when<TFormClaim>([&](TFormClaim*) {
        from = t.edit("EditFromName");
        t.part<QPushButton>("Button2")->click();
    });
    QAction* n9 = t.f.window().findChild<QMenu*>("PMenuFolder")->findChild<QAction*>("N9");
    // Nothing shown, nothing to report: not the list's first row.
    n9->trigger();
    QCOMPARE(steps.ran, 0);
    t.show(0);
    n9->trigger();
    QCOMPARE(steps.ran, 1);
    QCOMPARE(from, QStringLiteral("hanako%demo"));
    QCOMPARE(t.claim.ClaimIndex(), 0);
}

void ClaimWindowTest::noWindow_data() {
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<QString>("status");
    QTest::newRow("no list row: nothing happens") << false << "前の表示";
    QTest::newRow("list row never shown: nothing happens") << true << "前の表示";
}

void ClaimWindowTest::noWindow() {
    QFETCH(bool, withRecord);
    QFETCH(QString, status);
    ClaimWindow t;
    if (withRecord) QVERIFY(t.add(Received("hanako%demo", "2026/03/01 10:00:00")));
    t.node(kRead);
    // A list row whose Index cell names a row past the last record.
    if (withRecord) t.model().setRecordRows({5});
    t.w.setStatusText(sj("前の表示"));
    ModalSteps steps;
    // No window is expected. Should one open all the same, this step closes it, and the test fails
    // on the count below instead of waiting for a user.
    steps.when<TFormClaim>([&](TFormClaim* d) { d->reject(); });
    t.w.N9Click();
    QCOMPARE(steps.ran, 0);
    QCOMPARE(t.w.statusText(), status);
}

void ClaimWindowTest::buttonOnlyWhileShownRowIsCurrent() {
    ClaimWindow t;
    QVERIFY(t.add(Received("hanako%demo", "2026/03/01 10:00:00")));
    t.node(kRead);
    auto* button = t.f.child<QToolButton>("BtClaim");
    QVERIFY(!button->isEnabled());
    t.show(0);
    QVERIFY(button->isEnabled());
    // Changing the folder takes the shown message's row out of the current list, which has to
    // disable the button again.
    t.node(kSent);
    QVERIFY(!button->isEnabled());
}

// The report is a job: the claim window closes at once, the main window works
// while the answer is awaited (the user shows another message), and the
// status bar tells the outcome when it comes. What went is the message shown
// when 実行 was pressed.
void ClaimWindowTest::reportRunsWhileTheWindowWorks() {
    ClaimWindow t;
    QVERIFY(t.add(Received("hanako%demo", "2026/03/01 10:00:00")));
    QVERIFY(t.add(Received("jiro%demo", "2026/03/02 10:00:00")));
    t.node(kRead);
    t.show(0);
    t.w.setStatusText(sj("前の表示"));
    t.transport.answer("OK(PGM)");
    // Holding starts before the window opens, so the request is sent but its answer waits for
    // release(). That gives the test a moment to look at the windows in between.
    t.transport.hold();
    ModalSteps steps;
    steps.when<TFormClaim>([&](TFormClaim*) {
        t.part<QCheckBox>("CkKankei")->setChecked(true);
        t.part<QPushButton>("Button1")->click();
    });
    t.w.BtClaimClick();
    QVERIFY(t.transport.held());
    QVERIFY(!t.claim.isVisible());
    // Nothing is written to the status bar until the answer is there, so the earlier text is still
    // in place.
    QCOMPARE(t.w.statusText(), QStringLiteral("前の表示"));
    // Row 1 is shown while the report for row 0 is under way. The FROMNAME check at the end would
    // find jiro%demo if the request were built from the row on show later.
    t.show(1);
    t.transport.release();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(t.w.statusText(), QStringLiteral("報告完了"));
    QCOMPARE(t.claim.ClaimMessage(), sj("報告完了"));
    QVERIFY(vmtest::Lines(t.transport.calls.at(0).post.fields).contains("FROMNAME=hanako%demo"));
}

QTEST_MAIN(ClaimWindowTest)
#include "store/MasterTable.h"
#include "tst_claim_window.moc"
