// 後で送信 in the compose window: a send that found no connection is offered
// 送信待ち (or goes there without asking, as オプション says), one whose answer
// was lost goes there unchanged, 中止 and the service's refusal keep the
// window as it was. A waiting message opened to be changed is a draft again.
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeView>

#include "ComposeFixture.h"
#include "core/Texts.h"
#include "store/MasterTable.h"
#include "store/Outbox.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"
#include "widgets/SettingsNames.h"

using namespace vm;
using namespace vmtest;

namespace {

// One scripted end of a SENDWIN: n no connection, s sent whole without an
// answer, c stopped with 中止 after it went, r refused by the service.
vm::HttpResult Ending(char c) {
    vm::HttpResult r{false, 0, {}, "no answer"};
    if (c == 'r') return {true, 200, "x\t" + sj("NG 宛先が見つかりません") + "\r\n", {}};
    r.requestSent = c != 'n';
    r.stopped = c == 'c';
    if (c == 's') r.failure = vm::HttpResult::Failure::Silent;
    return r;
}

// A SENDWIN that went out whole and got no answer: the service may have it.
vm::HttpResult SentWithoutAnswer() {
    vm::HttpResult r{false, 0, {}, "no answer"};
    r.requestSent = true;
    r.failure = vm::HttpResult::Failure::Silent;
    r.silentSeconds = 60;
    return r;
}

void Answer(vmtest::ModalSteps& steps, QMessageBox::StandardButton button) {
    steps.when<QMessageBox>([button](QMessageBox* box) { box->button(button)->click(); });
}

std::string StampOf(const vm::HttpPost& post) {
    for (const auto& line : post.fields)
        if (line.rfind("FROMDATE=", 0) == 0) return line;
    return {};
}

}  // namespace

class TstSendLater : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void eachEndOfASend_data();
    void eachEndOfASend();
    void queuedFilesAreCopies();
    void sendThatMayHaveArrived_data();
    void sendThatMayHaveArrived();
};

void TstSendLater::eachEndOfASend_data() {
    QTest::addColumn<char>("ending");
    QTest::addColumn<bool>("byDefault");  // オプション → 接続できないときは後で送信
    QTest::addColumn<QString>("button");  // pressed in the offer, if one comes
    QTest::addColumn<bool>("queued");
    QTest::newRow("no connection, 後で送信: queued") << 'n' << false << "後で送信" << true;
    QTest::newRow("no connection, キャンセル: kept as it was")
        << 'n' << false << "キャンセル" << false;
    QTest::newRow("no connection, the option on: queued unasked") << 'n' << true << "" << true;
    QTest::newRow("answer lost: queued unchanged, unasked") << 's' << false << "" << true;
    QTest::newRow("中止 after it went: kept as it was") << 'c' << true << "" << false;
    QTest::newRow("refused by the service: kept as it was") << 'r' << true << "" << false;
}

void TstSendLater::eachEndOfASend() {
    QFETCH(char, ending);
    QFETCH(bool, byDefault);
    QFETCH(QString, button);
    QFETCH(bool, queued);
    ComposeRig r;
    auto* option = r.compose.findChild<QAction*>("SendLater");
    QVERIFY(option && !option->isChecked());
    if (byDefault) option->trigger();
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    r.transport.replies.push_back(Ending(ending));
    vmtest::ModalSteps steps;
    if (!button.isEmpty()) steps.press(button);
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(steps.ran, button.isEmpty() ? 0 : 1);
    QCOMPARE(r.main.store().MasterCount(), queued ? 1 : 0);
    QCOMPARE(r.compose.isVisible(), !queued);
    if (!queued) {
        QVERIFY2(r.compose.statusText().startsWith("送信"), qPrintable(r.compose.statusText()));
        QCOMPARE(r.atesaki()->text(), QString("hanako%demo"));
        return;
    }
    // In 送信待ち under the stamp that went out, and the main window says so.
    QCOMPARE(r.main.store().folderOf(0), int(kOutbox));
    QCOMPARE("FROMDATE=" + std::string(r.record(0)[slot::Soushinbi]),
             StampOf(r.transport.calls[0].post));
    QVERIFY2(r.main.statusText().contains("送信待ちに入れました"), qPrintable(r.main.statusText()));
}

// The files of a queued message are copies: a file moved meanwhile changes
// nothing of what the flush sends, and the next message starts without them.
void TstSendLater::queuedFilesAreCopies() {
    ComposeRig r;
    QTemporaryDir dir;
    const QString path = dir.filePath("plan.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("the plan") == 8);
    }
    r.main.TenpuList().push_back(QFile::encodeName(path).toStdString());
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    r.transport.replies.push_back(Ending('n'));
    vmtest::ModalSteps steps;
    steps.press("後で送信");
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QVERIFY(QFile::remove(path));
    QVERIFY(r.main.TenpuList().empty());
    const std::vector<std::string> copies = Outbox(r.main.store()).files(r.record(0));
    QCOMPARE(copies.size(), size_t(1));
    QFile copy(QString::fromStdString(copies[0]));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("the plan"));
}

// A send whose request went out whole but got no answer may have arrived: it
// goes to 送信待ち unchanged, under its stamp, without a question, and the
// window closes. Opened from there and sent unchanged it keeps its stamp
// without a question; a changed message is asked about first.
void TstSendLater::sendThatMayHaveArrived_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer");  // to the question, if one comes
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("sameStamp");
    QTest::newRow("unchanged: sent again without a question")
        << false << int(QMessageBox::NoButton) << 2 << true;
    QTest::newRow("changed, not confirmed: nothing goes out")
        << true << int(QMessageBox::No) << 1 << false;
    QTest::newRow("changed, confirmed: a new message")
        << true << int(QMessageBox::Yes) << 2 << false;
}

void TstSendLater::sendThatMayHaveArrived() {
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(int, requests);
    QFETCH(bool, sameStamp);
    ComposeRig r;
    vmtest::FixedClock clock(2026, 3, 1, 10, 0, 0, true);
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    r.transport.replies.push_back(SentWithoutAnswer());
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(
        r.compose.statusText(),
        QString("送信結果不明のため、同じ内容のまま送信待ちに入れました (二重には届きません) : "
                "2026/03/01 10:00:00"));
    QVERIFY(!r.compose.isVisible());
    QCOMPARE(r.main.store().MasterCount(), 1);
    QCOMPARE(r.main.store().folderOf(0), int(kOutbox));
    QCOMPARE("FROMDATE=" + std::string(r.record(0)[slot::Soushinbi]),
             StampOf(r.transport.calls[0].post));
    r.main.selectTreeNode(kOutbox);
    r.main.TreeVClick();
    r.main.findChild<QTreeView*>("LViewData")->setCurrentIndex(r.main.listModel().index(0, 0));
    r.main.LViewDataDblClick();
    QVERIFY(r.compose.isVisible());
    QCOMPARE(r.main.store().folderOf(0), int(kDraft));
    if (changed) r.honbun()->setPlainText("b2");
    if (requests == 2) r.transport.answerService(sj("OK(PGM)"), sj("送信受付完了"));
    vmtest::ModalSteps steps;
    if (answer != QMessageBox::NoButton) Answer(steps, QMessageBox::StandardButton(answer));
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(steps.ran, answer == QMessageBox::NoButton ? 0 : 1);
    QCOMPARE(int(r.transport.calls.size()), requests);
    if (requests < 2) return;
    QCOMPARE(StampOf(r.transport.calls[1].post) == StampOf(r.transport.calls[0].post), sameStamp);
}

QTEST_MAIN(TstSendLater)
#include "tst_send_later.moc"
