// The compose window: its controls and defaults, the recipient field hiding
// the relationship and kind, its settings, the erase items, the attachment
// window, drafts, and a send through the window against a recording
// transport.
#include <QAbstractItemView>
#include <QCompleter>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include "ComposeFixture.h"
#include "attach/TFormTenpu.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/FileSizeLimit.h"
#include "support/FixedClock.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"
#include "widgets/SettingsNames.h"

using namespace vm;
using vmtest::B;
using vmtest::ComposeRig;
using vmtest::Q;
using vmtest::sj;

// Each test builds its own ComposeRig, so store, settings and attachment list start fresh for
// every row. A typical send queues an answer in the transport, presses the send button, waits for
// JobsEnded() and then compares requests, stored records and status text. Waiting comes first
// because the send is a job and its outcome is written when the job ends.
class TstComposeWindow : public QObject {
    Q_OBJECT
  private slots:
    // Runs after each data row, also when the row failed, and after the row's rig has been
    // destroyed.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void controlsAndDefaults();
    void atSignHidesRelationshipAndKind_data();
    void atSignHidesRelationshipAndKind();
    void recipientFieldAndPlaceAreKept();
    void eraseItems();
    void attachmentWindowSetsTheLabel();
    void draft_data();
    void draft();
    void sendFilesTheMessageAndShowsTheSentFolder();
    void failedSendKeepsEverything_data();
    void failedSendKeepsEverything();
    void aSendStartsWithoutTheLastResult();
    void fullTableSendsAndSavesNothing();
    void attachmentsGoWithOneMessage_data();
    void attachmentsGoWithOneMessage();
    void unreadableAttachmentSendsNothing();
    void retryKeepsTheStamp_data();
    void closingKeepsWhatIsUnsent_data();
    void closingKeepsWhatIsUnsent();
    void closeDuringAFailingSendKeepsIt();
    void unsentDraftOnNoDiskIsAskedAbout_data();
    void unsentDraftOnNoDiskIsAskedAbout();
    void unsentDraftTheTableRefusesIsAskedAbout_data();
    void unsentDraftTheTableRefusesIsAskedAbout();
    void sameMessageAgainIsAskedAbout_data();
    void sameMessageAgainIsAskedAbout();
    void draftOfASendThatMayHaveArrivedKeepsItsStamp();
    void retryKeepsTheStamp();
    void addressCompletion_data();
    void addressCompletion();
    void completionKeepsUpWithNewRecords();
    void filesOverTheLimitAreNotUploaded_data();
    void filesOverTheLimitAreNotUploaded();
};

void TstComposeWindow::controlsAndDefaults() {
    ComposeRig r;
    QCOMPARE(r.compose.windowTitle(), QString("新規メッセージ作成"));
    QCOMPARE(r.compose.geometry().size(), QSize(514, 365));
    QCOMPARE(r.part<QPushButton>("SpeedButton1")->text(), QString("送信(&S)"));
    QCOMPARE(r.part<QPushButton>("BtSoukou")->text(), QString("草稿に保存"));
    QStringList kankei, shubetsu;
    for (int i = 0; i < r.kankei()->count(); ++i) kankei << r.kankei()->itemText(i);
    for (int i = 0; i < r.shubetsu()->count(); ++i) shubetsu << r.shubetsu()->itemText(i);
    QCOMPARE(kankei, (QStringList{"本人", "家族", "知人", "ネット上の知り合い", "取引先(法人)",
                                  "面識無し"}));
    QCOMPARE(shubetsu, (QStringList{"挨拶", "一般連絡", "緊急連絡", "確認事項", "問合せ",
                                    "案内・広告", "その他"}));
    QCOMPARE(r.kankei()->currentText(), QString("知人"));
    QCOMPARE(r.shubetsu()->currentText(), QString("一般連絡"));
    // Relationship must accept free text; eraseItems and the send test type "free text" into it.
    QVERIFY(r.kankei()->isEditable());
    QVERIFY(r.honbun()->toPlainText().isEmpty());
    QStringList menus;
    for (QAction* a : r.compose.menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, (QStringList{"閉じる(&C)", "オプション(&O)", "消去(&L)"}));
    // The body comes first in the tab order, then title, recipients, kind, relationship.
    QStringList chain;
    const QStringList fields{"MemoHonbun", "EditTitle", "EditAtesaki", "ComboShubetsu",
                             "ComboKankei"};
    QWidget* w = r.honbun();
    // The focus chain is a ring, so the walk is capped at 200 steps in case a field is missing
    // from it. Widgets that are not in the list are passed over, and a field already noted is not
    // added twice.
    for (int step = 0; step < 200 && chain.size() < fields.size();
         ++step, w = w->nextInFocusChain())
        if (fields.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
    QCOMPARE(chain, fields);
    // isVisible() is false for any child of a hidden window, so the window has to be shown before
    // the attachment label's absence means anything.
    r.compose.show();
    QCOMPARE(r.part<QLabel>("LabelID")->text(), QString("taro"));
    QCOMPARE(r.part<QLabel>("LabelSite")->text(), QString("demo"));
    QVERIFY(!r.part<QLabel>("LabelTenpu")->isVisible());
    // BtNew shows the window with whatever it holds.
    r.compose.close();
    r.write("a%x", "kept", "body");
    r.main.BtNewClick();
    QVERIFY(r.compose.isVisible());
    QCOMPARE(r.title()->text(), QString("kept"));
}

void TstComposeWindow::atSignHidesRelationshipAndKind_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::newRow("address") << "taro%demo" << true;
    QTest::newRow("mail address") << "taro@example.jp" << false;
    // In CP932 the full-width blank is 81 40 and ァ is 83 40. A search for the byte 0x40 would take
    // either for an at sign and hide the fields, so these two rows demand a search by character.
    QTest::newRow("full-width blank, whose second byte is 0x40") << "a%x　b%x" << true;
    QTest::newRow("ァ, whose second byte is 0x40") << "ァ%x" << true;
}

void TstComposeWindow::atSignHidesRelationshipAndKind() {
    QFETCH(QString, text);
    QFETCH(bool, shown);
    ComposeRig r;
    // Shown first, because in a hidden window all four widgets would count as invisible and the
    // rows expecting them gone would pass for the wrong reason.
    r.compose.show();
    r.atesaki()->setText(text);
    for (const char* name : {"LabelKankei", "LabelShu", "ComboKankei", "ComboShubetsu"})
        QVERIFY2(r.part<QWidget>(name)->isVisible() == shown, name);
}

void TstComposeWindow::recipientFieldAndPlaceAreKept() {
    ComposeRig r;
    r.f.store(settings::kSetting, settings::kNewMsgAtesaki, QString("hanako%demo"));
    // The width is stored as text and comes back as the number 600. It differs from the default
    // 514, so the check below passes only if the setting was read.
    r.f.store(settings::kWindow, "fmRjNew.Width", "600");
    // The rig's own compose window was built before these settings were stored, so a second one is
    // made to read them at construction.
    TFormNewMsg again(r.f.settings());
    auto* field = again.findChild<QLineEdit*>("EditAtesaki");
    QCOMPARE(field->text(), QString("hanako%demo"));
    QCOMPARE(again.width(), 600);
    field->setText("jiro%demo");
    again.show();
    // Closing is what writes the recipient field and the window's place back to the settings, so
    // the values are read only after it.
    again.close();
    QCOMPARE(r.f.stored(settings::kSetting, settings::kNewMsgAtesaki).toString(),
             QString("jiro%demo"));
    for (const char* name : {"fmRjNew.Left", "fmRjNew.Top", "fmRjNew.Width", "fmRjNew.Height"})
        QVERIFY2(r.f.stored(settings::kWindow, name).isValid(), name);
}

void TstComposeWindow::eraseItems() {
    ComposeRig r;
    r.write("a%x", "t", "b");
    r.kankei()->setEditText("free text");
    // H1Click erases the body alone. The body is then filled again so that A1Click has all three
    // fields to clear; the relationship survives both.
    r.compose.H1Click();
    QCOMPARE(r.honbun()->toPlainText(), QString());
    QCOMPARE(r.title()->text(), QString("t"));
    r.honbun()->setPlainText("b");
    r.compose.A1Click();
    QCOMPARE(r.atesaki()->text(), QString());
    QCOMPARE(r.title()->text(), QString());
    QCOMPARE(r.honbun()->toPlainText(), QString());
    QCOMPARE(r.kankei()->currentText(), QString("free text"));
}

void TstComposeWindow::attachmentWindowSetsTheLabel() {
    ComposeRig r;
    r.compose.show();
    auto* label = r.part<QLabel>("LabelTenpu");
    bool modal = false;
    // T2Click() runs the attachment window and returns after it has closed. The timer is therefore
    // set beforehand and fires inside that window's event loop, where it plays the user.
    QTimer::singleShot(0, &r.compose, [&] {
        // The state is only recorded here and checked after the window has closed, so a failed
        // check cannot leave the window open.
        modal = r.windows.tenpu->isModal() && r.windows.tenpu->isVisible();
        r.windows.tenpu->SetTenpuFile("/tmp/a.txt");
        r.windows.tenpu->close();
    });
    r.compose.T2Click();
    QVERIFY(modal);
    QVERIFY(label->isVisible());
    QCOMPARE(r.main.TenpuList().size(), size_t(1));
    // The names of the files that go, beside the label; the paths as a tip.
    auto* names = r.part<QLabel>("LabelTenpuNames");
    QVERIFY(names);
    QVERIFY(names->isVisible());
    QCOMPARE(names->text(), QString("a.txt"));
    QCOMPARE(names->toolTip(), QString("/tmp/a.txt"));
    QTimer::singleShot(0, &r.compose, [&] {
        // The list belongs to the main window and is emptied directly here. The label must follow
        // what the list holds when T2Click() returns, whoever changed it.
        r.main.TenpuList().clear();
        r.windows.tenpu->close();
    });
    r.compose.T2Click();
    QVERIFY(!label->isVisible());
}

void TstComposeWindow::draft_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("titleAfter");
    // Recipients parted by a blank are stored joined with a comma: "a%x b%x" becomes "a%x,b%x". An
    // empty title turns into (No Subject), both in the field and in the draft.
    QTest::newRow("saved") << "a%x b%x"
                           << "" << true << ""
                           << "(No Subject)";
    // A refused draft leaves the fields as typed, so the empty title is not replaced here.
    QTest::newRow("no recipients") << ""
                                   << "" << false << "宛先未指定"
                                   << "";
    // A blank and an ideographic comma are text but hold no address, which gets its own message,
    // different from that for an empty field.
    QTest::newRow("only separators") << " 、"
                                     << "t" << false << "宛先エラー"
                                     << "t";
}

void TstComposeWindow::draft() {
    QFETCH(QString, to);
    QFETCH(QString, title);
    QFETCH(bool, saved);
    QFETCH(QString, status);
    QFETCH(QString, titleAfter);
    ComposeRig r;
    // The clock is fixed before the draft is saved so that its FromDate can be compared to the
    // second.
    vmtest::FixedClock clock(2026, 3, 1, 10, 0, 0);
    r.compose.show();
    r.write(to, title, "line 1\nline 2");
    r.compose.BtSoukouClick();
    // A draft that was not stored stays in view with the reason.
    QCOMPARE(r.compose.isVisible(), !saved);
    QCOMPARE(r.compose.statusText(), status);
    QCOMPARE(r.title()->text(), titleAfter);
    QCOMPARE(r.main.store().MasterCount(), saved ? 1 : 0);
    QVERIFY(r.transport.calls.empty());
    if (!saved) return;
    const RecordView d = r.record(0);
    QCOMPARE(B(d[slot::Folder]), B(sj("草稿")));
    // A draft carries this marker where a sent message carries its sending time; FromDate holds
    // the time of saving.
    QCOMPARE(B(d[slot::Soushinbi]), B(sj("(未送信)")));
    QCOMPARE(B(d[slot::FromDate]), QByteArray("2026/03/01 10:00:00"));
    // The editor's line feeds are stored as carriage return and line feed, and turned back when
    // the text is shown again.
    QCOMPARE(B(d[slot::Honbun]), QByteArray("line 1\r\nline 2"));
    QCOMPARE(B(d[slot::ToList]), QByteArray("a%x,b%x"));
    // The record number has four digits and counts from zero: the first record gets 0000, and the
    // send test, which already holds one record, gets 0001.
    QCOMPARE(B(d[slot::RecNo]), QByteArray("0000"));
}

void TstComposeWindow::sendFilesTheMessageAndShowsTheSentFolder() {
    ComposeRig r;
    vmtest::FixedClock clock(2026, 3, 1, 10, 0, 0);
    // A message in the inbox takes record row 0, so the sent one becomes row 1. That tells a
    // record row from a list row below: the sent folder's single list row must name record 1.
    TArMastData received;
    received.set(slot::FromName, "hanako");
    received.set(slot::FromDate, "2026/02/01 08:00:00");
    received.set(slot::Folder, texts().folderNames[kInbox]);
    QVERIFY(r.main.store().AddMaster(received));
    r.compose.show();
    r.write("hanako%demo", "", "one\ntwo");
    r.kankei()->setEditText("free text");
    // The status bar is to show what follows OK(PGM) in the first line, without the marker and
    // without the second line.
    r.transport.answer("x\t" + sj("OK(PGM)1 件の宛先に送信しました") + "\r\n" + sj("送信受付完了") +
                       "\r\n");
    r.part<QPushButton>("SpeedButton1")->click();
    QVERIFY(vmtest::JobsEnded());

    QCOMPARE(r.transport.calls.size(), size_t(1));
    QCOMPARE(r.main.store().MasterCount(), 2);
    const RecordView s = r.record(1);
    QCOMPARE(B(s[slot::RecNo]), QByteArray("0001"));
    QCOMPARE(B(s[slot::Folder]), B(sj("送信箱")));
    QCOMPARE(B(s[slot::Title]), QByteArray("(No Subject)"));
    QCOMPARE(B(s[slot::Honbun]), QByteArray("one\r\ntwo"));
    QCOMPARE(B(s[slot::Kankei]), QByteArray("free text"));
    QCOMPARE(B(s[slot::Soushinbi]), QByteArray("2026/03/01 10:00:00"));
    QCOMPARE(B(r.record(0)[slot::FromName]), QByteArray("hanako"));
    // The main window shows 送信箱 with the new message as its last row.
    QCOMPARE(r.main.selectedTreeNode(), 3);
    // One list row, and its Index cell names record 1: the inbox message is not in this folder.
    QCOMPARE(r.listIndexes(), QStringList{"1"});
    QCOMPARE(r.main.statusText(), QString("1 件の宛先に送信しました"));
    QCOMPARE(r.compose.statusText(), QString("1 件の宛先に送信しました"));
    // An accepted send closes the window but does not clear it.
    QVERIFY(!r.compose.isVisible());
    // Reopened, the window shows what was sent.
    r.main.BtNewClick();
    QCOMPARE(r.atesaki()->text(), QString("hanako%demo"));
    QCOMPARE(r.title()->text(), QString("(No Subject)"));
    QCOMPARE(r.honbun()->toPlainText(), QString("one\ntwo"));
}

void TstComposeWindow::failedSendKeepsEverything_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("status");
    QTest::newRow("no recipients") << "" << false << 0 << "送信失敗 : 宛先エラー";
    // No reply is queued for this row, so the one request that goes out ends as a failed
    // connection.
    QTest::newRow("no connection")
        << "a%x" << false << 1 << "送信失敗 : 接続エラー : svc.example と通信できません";
    QTest::newRow("refused") << "a%x" << true << 1 << "送信失敗 : NG 宛先が見つかりません";
}

void TstComposeWindow::failedSendKeepsEverything() {
    QFETCH(QString, to);
    QFETCH(bool, answered);
    QFETCH(int, requests);
    QFETCH(QString, status);
    ComposeRig r;
    // The test starts in the inbox, so a failed send that still jumped to the sent folder would
    // show up in the selected node below.
    r.main.selectTreeNode(kInbox);
    r.main.TreeVClick();
    r.compose.show();
    r.write(to, "t", "b");
    if (answered) r.transport.answerService(sj("NG 宛先が見つかりません"), "");
    // A send that found no connection offers 後で送信 (tst_send_later);
    // declined, it fails as any send.
    vmtest::ModalSteps steps;
    // Only the row without a connection brings up the question, so only there is a step
    // registered. The count afterwards also proves that the other two rows asked nothing.
    if (requests > 0 && !answered) steps.press("キャンセル");
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(steps.ran, requests > 0 && !answered ? 1 : 0);
    QCOMPARE(int(r.transport.calls.size()), requests);
    QCOMPARE(r.compose.statusText(), status);
    QCOMPARE(r.main.store().MasterCount(), 0);
    QVERIFY(r.compose.isVisible());
    QCOMPARE(r.main.selectedTreeNode(), 1);
    QCOMPARE(r.atesaki()->text(), to);
    // The button has to be usable again after the failure, or the kept message could not be sent a
    // second time.
    QVERIFY(r.part<QPushButton>("SpeedButton1")->isEnabled());
}

// While a send waits on the service, the status bar does not still say what
// the send before it met.
void TstComposeWindow::aSendStartsWithoutTheLastResult() {
    ComposeRig r;
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    r.transport.answerService(sj("NG 宛先が見つかりません"), "");
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    // The first send must have left a text behind; otherwise the empty status checked during the
    // second one would prove nothing.
    QVERIFY(!r.compose.statusText().isEmpty());
    r.transport.answerService(sj("NG 宛先が見つかりません"), "");
    // Holding starts only now, so the first send could finish normally while the second stops with
    // its request out and its answer pending. That is the moment at which the status is read.
    r.transport.hold();
    r.compose.SpeedButton1Click();
    QVERIFY(r.transport.held());
    QCOMPARE(r.compose.statusText(), QString());
    r.transport.release();
    QVERIFY(vmtest::JobsEnded());
}

void TstComposeWindow::fullTableSendsAndSavesNothing() {
    ComposeRig r;
    // The table is filled to its last place. An accepted send is filed as a new record, which
    // would find no room here, so the send must be refused before any request goes out.
    for (int i = 0; i < MasterStore::kMaxRecords; ++i) {
        TArMastData rec;
        rec.set(slot::FromDate, std::to_string(i));
        QVERIFY(r.main.store().AddMaster(rec));
    }
    r.compose.show();
    r.write("a%x", "t", "b");
    r.transport.answerService("OK(PGM)", sj("送信受付完了"));
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QVERIFY(r.transport.calls.empty());
    // The answer was bait: a send despite the full table would have taken it.
    r.transport.replies.clear();
    // Both actions give the same reason, but the send puts its failure prefix before it and the
    // draft shows it bare.
    QCOMPARE(r.compose.statusText(), "送信失敗 : " + Q(texts().tableFull));
    r.compose.BtSoukouClick();
    QCOMPARE(r.compose.statusText(), Q(texts().tableFull));
    QVERIFY(r.compose.isVisible());  // the text is still there to copy elsewhere
    QCOMPARE(r.honbun()->toPlainText(), QString("b"));
    QCOMPARE(r.main.store().MasterCount(), MasterStore::kMaxRecords);
}

// The files collected for a message go with that message only: an accepted
// send or 全消去 empties the list, a failed send or 本文のみ keeps it.
void TstComposeWindow::attachmentsGoWithOneMessage_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("kept");
    QTest::newRow("accepted send empties it") << "accepted" << false;
    QTest::newRow("refused send keeps it") << "refused" << true;
    QTest::newRow("erase all empties it") << "erase all" << false;
    QTest::newRow("erase the body keeps it") << "erase body" << true;
}

void TstComposeWindow::attachmentsGoWithOneMessage() {
    QFETCH(QString, action);
    QFETCH(bool, kept);
    ComposeRig r;
    QTemporaryDir dir;
    const QString file = dir.filePath("plan.txt");
    {
        // The inner scope closes the file, so its bytes are on disk before the send reads them.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("plan");
    }
    // The list holds paths as bytes in the file system's encoding, hence encodeName() and not
    // toStdString() on the QString itself.
    r.main.TenpuList().push_back(QFile::encodeName(file).toStdString());
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    auto* label = r.part<QLabel>("LabelTenpu");
    // The two send rows expect one request with one file in it; the erase rows work on the window
    // alone and queue no answer.
    if (action == "accepted" || action == "refused") {
        if (action == "accepted")
            r.transport.answerService(sj("OK(PGM)"), sj("送信受付完了"));
        else
            r.transport.answerService(sj("NG 宛先が見つかりません"), "");
        r.compose.SpeedButton1Click();
        QVERIFY(vmtest::JobsEnded());
        QCOMPARE(r.transport.calls.size(), size_t(1));
        QCOMPARE(r.transport.calls[0].post.files.size(), size_t(1));
    } else if (action == "erase all") {
        r.compose.A1Click();
    } else {
        r.compose.H1Click();
    }
    QCOMPARE(r.main.TenpuList().size(), size_t(kept ? 1 : 0));
    // The window is brought back before the labels are checked: an accepted send closed it, and in
    // a hidden window they would count as invisible in any case.
    r.main.BtNewClick();
    QCOMPARE(label->isVisible(), kept);
    QVERIFY(r.part<QLabel>("LabelTenpuNames"));
    QCOMPARE(r.part<QLabel>("LabelTenpuNames")->isVisible(), kept);
    if (kept) return;
    // The next message goes without the file.
    r.write("jiro%demo", "t2", "b2");
    r.transport.answerService(sj("OK(PGM)"), sj("送信受付完了"));
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    // Without files the request is a plain form again, so both the body type and the empty file
    // list show that nothing was carried over.
    QCOMPARE(r.transport.calls.back().post.body, HttpPost::Body::Form);
    QVERIFY(r.transport.calls.back().post.files.empty());
}

// A listed file that cannot be opened stops the send before any request:
// the window keeps the message and says which file.
void TstComposeWindow::unreadableAttachmentSendsNothing() {
    ComposeRig r;
    QTemporaryDir dir;
    // The first listed file can be read and the second does not exist, so a check that stopped
    // after the first would let the send go out.
    const QString present = dir.filePath("present.txt");
    {
        QFile f(present);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // This path is only named, never created.
    const QString gone = dir.filePath("gone.txt");
    r.main.TenpuList() = {QFile::encodeName(present).toStdString(),
                          QFile::encodeName(gone).toStdString()};
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QVERIFY(r.transport.calls.empty());
    QCOMPARE(r.compose.statusText(), "送信失敗 : 添付ファイルを読めません : " + gone);
    QCOMPARE(r.main.store().MasterCount(), 0);
    QVERIFY(r.compose.isVisible());
    QCOMPARE(r.title()->text(), QString("t"));
    // Both entries stay listed, the missing one too; the failed send removes nothing for the user.
    QCOMPARE(r.main.TenpuList().size(), size_t(2));
}

// After a send that was not accepted, the same message sent again keeps its
// stamp (FROMDATE), so the service can tell a repeat of a send whose answer
// was lost; a changed message is a new one with a new stamp.
void TstComposeWindow::retryKeepsTheStamp_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sameStamp");
    QTest::newRow("unchanged") << "" << true;
    QTest::newRow("body changed") << "body" << false;
    QTest::newRow("recipient changed") << "to" << false;
    QTest::newRow("file added") << "file" << false;
}

void TstComposeWindow::retryKeepsTheStamp() {
    QFETCH(QString, change);
    QFETCH(bool, sameStamp);
    ComposeRig r;
    vmtest::FixedClock clock(2026, 3, 1, 10, 0, 0, true);
    QTemporaryDir dir;
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    vmtest::ModalSteps steps;
    // The failed connection offers to send later. That offer is declined, so the message stays in
    // the window as one that was not accepted.
    steps.press("キャンセル");      // not 後で送信
    r.compose.SpeedButton1Click();  // no answer: 接続エラー
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.compose.statusText(),
             QString("送信失敗 : 接続エラー : svc.example と通信できません"));
    if (change == "body") r.honbun()->setPlainText("b2");
    if (change == "to") r.atesaki()->setText("jiro%demo");
    // An empty file is enough: adding a path to the list already makes it a different message. The
    // second request then also changes its shape, from form lines to parts.
    if (change == "file") {
        QFile f(dir.filePath("a.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        r.main.TenpuList().push_back(QFile::encodeName(f.fileName()).toStdString());
    }
    r.transport.answerService(sj("OK(PGM)"), sj("送信受付完了"));
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.transport.calls.size(), size_t(2));
    // Finds the stamp in either shape of request: as a FROMDATE= line in a plain form, or as a
    // part of that name when files go along. Both come back in the same form, so they can be
    // compared directly. With no stamp the result is empty.
    auto stampOf = [&](size_t call) {
        const auto& post = r.transport.calls[call].post;
        for (const auto& line : post.fields)
            if (line.rfind("FROMDATE=", 0) == 0) return line;
        for (const auto& part : post.parts)
            if (part.name == "FROMDATE") return "FROMDATE=" + part.value;
        return std::string();
    };
    // Two missing stamps would compare as equal and let the unchanged row pass, so the first one
    // must exist.
    QVERIFY(!stampOf(0).empty());
    QCOMPARE(stampOf(1) == stampOf(0), sameStamp);
    // The filed record carries the stamp that went out.
    QCOMPARE("FROMDATE=" + std::string(r.record(0)[slot::FromDate]), stampOf(1));
    QCOMPARE(B(r.record(0)[slot::Soushinbi]), B(r.record(0)[slot::FromDate]));
}

// The program ends with a message in the compose window: what was changed
// since it was last sent or saved goes to 草稿 (journalled, so an exit
// without saving keeps it too), and the next start says so.
void TstComposeWindow::closingKeepsWhatIsUnsent_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("noSave");
    QTest::addColumn<int>("drafts");
    QTest::addColumn<bool>("told");
    // The last column says whether the closing itself made the draft. If so, the next start
    // announces it and the log has a line for it.
    QTest::newRow("typed, then closed") << "typed" << false << 1 << true;
    QTest::newRow("typed, then closed without saving") << "typed" << true << 1 << true;
    QTest::newRow("typed without a recipient") << "no recipient" << false << 1 << true;
    QTest::newRow("sent") << "sent" << false << 0 << false;
    // One draft and no announcement: the user saved it, nothing has changed since, and the close
    // must not add a second copy.
    QTest::newRow("saved as a draft") << "saved" << false << 1 << false;
    QTest::newRow("saved as a draft, then closed without saving") << "saved" << true << 1 << false;
    QTest::newRow("nothing written") << "nothing" << false << 0 << false;
}

void TstComposeWindow::closingKeepsWhatIsUnsent() {
    QFETCH(QString, before);
    QFETCH(bool, noSave);
    QFETCH(int, drafts);
    QFETCH(bool, told);
    {
        ComposeRig r;
        r.compose.show();
        if (before != "nothing")
            r.write(before == "no recipient" ? "" : "hanako%demo", "書きかけ", "本文");
        if (before == "sent") {
            r.transport.answerService(sj("OK(PGM)"), sj("送信受付完了"));
            r.compose.SpeedButton1Click();
            QVERIFY(vmtest::JobsEnded());
        }
        if (before == "saved") r.compose.BtSoukouClick();
        // The compose window is closed first, so the program ends with the text in a window that
        // is no longer visible; it has to be kept all the same.
        r.compose.close();
        if (noSave)
            r.main.findChild<QAction*>("MenuNoSave")->trigger();
        else
            r.main.close();
        // The next start, on the same folder and settings.
        TFormMain& next = r.f.open();
        // Showing the second main window is what loads the stored records, so the search for
        // drafts comes after it.
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        int found = 0;
        for (int i = 0; i < next.store().MasterCount(); ++i) {
            const auto rec = next.store().at(i);
            // Only the draft folder counts. In the "sent" row the message is stored too, but in
            // the sent folder, and the expected number of drafts is 0.
            if (rec[slot::Folder] != texts().folderNames[kDraft]) continue;
            ++found;
            QCOMPARE(B(rec[slot::Title]), B(sj("書きかけ")));
            QCOMPARE(B(rec[slot::Honbun]), B(sj("本文")));
        }
        QCOMPARE(found, drafts);
        QCOMPARE(next.statusText().contains("草稿に保存しました"), told);
        QCOMPARE(r.log.anyLineHolds("unsent message kept in drafts"), told);
    }
}

namespace {

// A SENDWIN that went out whole and was stopped with 中止 before an answer:
// the service may have it, and the window stays as it was.
vm::HttpResult StoppedAfterSending() {
    // The call did not succeed, yet requestSent says that the request went out whole. The two
    // flags below separate this case from a connection that was never made, where the service
    // cannot have the message.
    vm::HttpResult r{false, 0, {}, "stopped"};
    r.requestSent = true;
    r.stopped = true;
    return r;
}

void Accept(vmtest::RecordingTransport& t) {
    t.answerService(sj("OK(PGM)"), sj("送信受付完了"));
}

// Looks through form lines only, which is enough for the sends here without attachments; a request
// with files carries the stamp in its parts. The result is empty when there is no such line.
std::string StampOf(const vm::HttpPost& post) {
    for (const auto& line : post.fields)
        if (line.rfind("FROMDATE=", 0) == 0) return line;
    return {};
}

}  // namespace

// The message just accepted, sent again as it stands: asked first, No by
// default, so a second press does not deliver a second copy unasked.
void TstComposeWindow::sameMessageAgainIsAskedAbout_data() {
    // The request count includes the first, accepted send, so 1 means that the second press sent
    // nothing.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("requests");
    QTest::newRow("no: nothing goes out") << int(QMessageBox::No) << 1;
    QTest::newRow("yes: sent once more") << int(QMessageBox::Yes) << 2;
}

void TstComposeWindow::sameMessageAgainIsAskedAbout() {
    QFETCH(int, answer);
    QFETCH(int, requests);
    ComposeRig r;
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    Accept(r.transport);
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.main.store().MasterCount(), 1);
    // Reopens the window, which still holds the accepted message unchanged. That is the state in
    // which the question must come.
    r.main.BtNewClick();
    if (requests == 2) Accept(r.transport);
    vmtest::ModalSteps steps;
    QString asked;
    steps.when<QMessageBox>([&](QMessageBox* box) {
        asked = box->text();
        // The default button is looked up while the box is still open but checked only after the
        // click. A failing QVERIFY returns from this step, and before the click that would leave
        // the box waiting.
        const bool noByDefault = box->defaultButton() == box->button(QMessageBox::No);
        box->button(QMessageBox::StandardButton(answer))->click();
        QVERIFY(noByDefault);
    });
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(asked, QString("同じメッセージをもう一度送信しますか？"));
    QCOMPARE(int(r.transport.calls.size()), requests);
    // Each accepted send files one record, so records and requests must agree: 1 after No, 2 after
    // Yes.
    QCOMPARE(r.main.store().MasterCount(), requests);
}

// A message whose send may have arrived (stopped with 中止 after it went), kept as a draft (at the
// close, or before a reply replaces it): the draft carries the send's stamp, so sent unchanged from
// 草稿 it is that send again, which the service delivers once.
void TstComposeWindow::draftOfASendThatMayHaveArrivedKeepsItsStamp() {
    ComposeRig r;
    vmtest::FixedClock clock(2026, 3, 1, 10, 0, 0, true);
    r.compose.show();
    r.write("hanako%demo", "t", "b");
    // A kind that is not in the box's list, so finding it again later can only come from the
    // message itself and not from a default.
    r.shubetsu()->setEditText("kind as sent");
    r.transport.replies.push_back(StoppedAfterSending());
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    const std::string sentStamp = StampOf(r.transport.calls[0].post);
    std::string draftStamp;
    QVERIFY(r.compose.KeepUnsentAsDraft(draftStamp));
    // The place that holds the unsent marker in an ordinary draft holds the stamp of the earlier
    // send here. FromDate is the draft's own time and must differ from it, as the next check says.
    QCOMPARE("FROMDATE=" + std::string(r.record(0)[slot::Soushinbi]), sentStamp);
    QVERIFY(std::string(r.record(0)[slot::FromDate]) != std::string(r.record(0)[slot::Soushinbi]));

    // The field is changed before the draft is opened, so seeing "kind as sent" afterwards proves
    // that it was filled from the draft and not merely left alone.
    r.shubetsu()->setEditText("another kind");
    r.main.selectTreeNode(kDraft);
    r.main.TreeVClick();
    auto* list = r.main.findChild<QTreeView*>("LViewData");
    list->setCurrentIndex(r.main.listModel().index(0, 0));
    r.main.LViewDataClick();
    // Sends the draft back to the compose window the way a user does: folder, row, then the menu
    // item. Anything lost on this path, such as the stamp, would show in the second request.
    r.main.findChild<QMenu*>("PMenuFolder")->findChild<QAction*>("MenuSaisoushin")->trigger();
    QCOMPARE(r.shubetsu()->currentText(), QString("kind as sent"));
    Accept(r.transport);
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(r.transport.calls.size(), size_t(2));
    // An equal stamp is what lets the service recognise the second request as the first one
    // repeated.
    QCOMPARE(StampOf(r.transport.calls[1].post), sentStamp);
}

// 保存しないで終了 with unsent text while the journal cannot be written (a
// full disk): the draft would be on no disk, so the user is asked to stay,
// to save after all, or to discard it; nothing is lost without a word.
void TstComposeWindow::unsentDraftOnNoDiskIsAskedAbout_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("inMasterDat");
    QTest::newRow("stay open: the draft is in 草稿") << "開いたままにする" << true << false;
    QTest::newRow("save and end: the draft is in Master.dat")
        << "保存して終了する" << false << true;
    QTest::newRow("discard and end") << "破棄して終了する" << false << false;
}

void TstComposeWindow::unsentDraftOnNoDiskIsAskedAbout() {
    QFETCH(QString, button);
    QFETCH(bool, open);
    QFETCH(bool, inMasterDat);
    ComposeRig r;
    r.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.main));
    // A journal already past the limit below; the table itself stays small.
    std::vector<std::pair<std::string, std::string>> confirmations(
        2000, {std::string(40, '9'), "2026/03/01 10:00:00"});
    // 2000 pairs of 40 and 19 characters come to 118,000 characters, well over the 64 * 1024 =
    // 65,536 bytes allowed below. The journal therefore cannot take the draft, while the small
    // Master.dat still fits, which the row that saves after all depends on.
    QVERIFY(r.main.store().JournalFeedback(confirmations));
    r.compose.show();
    r.write("hanako%demo", "書きかけ", "本文");
    vmtest::ModalSteps steps;
    QString told;
    steps.when<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        // The answer is chosen by its caption, so a renamed button leaves the box unanswered.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
    });
    {
        // The limit lives in this inner scope only, so the checks after it run without it.
        vmtest::FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok());
        r.main.findChild<QAction*>("MenuNoSave")->trigger();
    }
    QCOMPARE(steps.ran, 1);
    QVERIFY2(told.startsWith("書きかけのメッセージを草稿として記録できませんでした。"),
             qPrintable(told));
    QCOMPARE(r.main.isVisible(), open);
    QFile master(r.f.path("Data/Master.dat"));
    // The title is looked for as CP932 bytes in the raw file. A file that cannot be opened counts
    // as not holding it, which is right for the rows that do not save.
    QCOMPARE(master.open(QIODevice::ReadOnly) && master.readAll().contains(B(sj("書きかけ"))),
             inMasterDat);
    // In the other two rows the program has ended, and the file check above has already settled
    // where the draft is.
    if (!open) return;
    QCOMPARE(r.main.store().MasterCount(), 1);
    QCOMPARE(B(r.record(0)[slot::Folder]), B(sj("草稿")));
}

// The close with unsent text when the table refuses the draft (it is full):
// the text would be lost, so the user is asked; staying keeps it in view.
void TstComposeWindow::unsentDraftTheTableRefusesIsAskedAbout_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("open");
    QTest::newRow("stay open: the text is still there") << "開いたままにする" << true;
    QTest::newRow("discard and end") << "破棄して終了する" << false;
}

void TstComposeWindow::unsentDraftTheTableRefusesIsAskedAbout() {
    QFETCH(QString, button);
    QFETCH(bool, open);
    ComposeRig r;
    // Every place is taken by a record with its own date, so the draft made at the close finds no
    // room and is refused by the table itself, not by the disk.
    for (int i = 0; i < MasterStore::kMaxRecords; ++i) {
        TArMastData rec;
        rec.set(slot::FromDate, std::to_string(i));
        QVERIFY(r.main.store().AddMaster(rec));
    }
    r.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.main));
    r.compose.show();
    r.write("hanako%demo", "書きかけ", "本文");
    vmtest::ModalSteps steps;
    QString told;
    steps.when<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
    });
    r.main.findChild<QAction*>("MenuNoSave")->trigger();
    QCOMPARE(steps.ran, 1);
    // The question has to carry the table's own reason, so the user learns why the text could not
    // be kept.
    QVERIFY2(told.contains(Q(texts().tableFull)), qPrintable(told));
    QCOMPARE(r.log.takeErrorLines(), 1);  // the refused draft
    QCOMPARE(r.main.isVisible(), open);
    // Staying must leave the text in the window, since no draft exists that could bring it back.
    if (open) QCOMPARE(r.honbun()->toPlainText(), QString("本文"));
}

// A send still waiting when the program is closed: the close waits for it,
// and when it fails the message goes to 草稿.
void TstComposeWindow::closeDuringAFailingSendKeepsIt() {
    ComposeRig r;
    r.compose.show();
    r.write("hanako%demo", "凍結中", "本文");
    // The spy counts the real closing of the main window. close() alone only asks for it while a
    // send is still out.
    QSignalSpy closed(&r.main, &TFormMain::formClosed);
    // No reply is queued, so the send ends as a failure once it is released.
    r.transport.hold();
    r.compose.SpeedButton1Click();
    QVERIFY(r.transport.held());
    r.compose.close();
    r.main.close();
    QCOMPARE(r.main.statusText(), QString("終了処理中：通信が終わるのを待っています"));
    // Both windows have been told to close, but the program may not end yet: whether the message
    // needs a draft is known only when the send has its result.
    QCOMPARE(closed.count(), 0);
    r.transport.release();
    QVERIFY(vmtest::JobsEnded());
    // The closing goes on from the event loop after the job has ended, so it is waited for and not
    // expected at once.
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(r.main.store().MasterCount(), 1);
    QCOMPARE(B(r.record(0)[slot::Folder]), B(sj("草稿")));
    QCOMPARE(B(r.record(0)[slot::Title]), B(sj("凍結中")));
}

void TstComposeWindow::filesOverTheLimitAreNotUploaded_data() {
    // The setting is a number of bytes, an at sign and the host it was learned from. The MB in a
    // refusal are units of 1024 * 1024, so a limit of 2 MB is kept as 2097152.
    QTest::addColumn<QString>("stored");  // the setting; empty: none yet
    QTest::addColumn<int>("fileBytes");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("learned");  // the setting after the send
    // The account's host is svc.example.
    QTest::newRow("none learned yet: 32 MiB, a file below is sent")
        << QString() << 3 * 1024 * 1024 << "送信失敗 : リクエストが大きすぎます (上限 2 MB)"
        << "2097152@svc.example";
    // 3 MiB are over the 2 MiB known for this host, so the client refuses by itself, gives both
    // sizes and leaves the setting as it was.
    QTest::newRow("learned: refused at once, in MB")
        << "2097152@svc.example" << 3 * 1024 * 1024
        << "送信失敗 : 添付ファイルが大きすぎます (合計 3.0 MB、上限 2 MB)"
        << "2097152@svc.example";
    // Equal to the limit is still allowed: 2 * 1024 * 1024 is exactly 2097152, so the request goes
    // out. The service then names 1 MB, and the lower limit replaces the stored one.
    QTest::newRow("exactly the limit goes out") << "2097152@svc.example" << 2 * 1024 * 1024
                                                << "送信失敗 : リクエストが大きすぎます (上限 1 MB)"
                                                << "1048576@svc.example";
    QTest::newRow("an unreadable setting counts as none")
        << "lots" << 3 * 1024 * 1024 << "送信失敗 : リクエストが大きすぎます (上限 2 MB)"
        << "2097152@svc.example";
    // 2 MiB would be over this stored 1 MiB. The request goes out all the same because the limit
    // belongs to another host, and the answer stores one for the present host.
    QTest::newRow("learned from another host: 32 MiB again")
        << "1048576@old.example" << 2 * 1024 * 1024
        << "送信失敗 : リクエストが大きすぎます (上限 1 MB)"
        << "1048576@svc.example";
    // The number alone would stop the 2 MiB file. Without a host it does not count, and the 4 MB
    // from the answer are stored as 4 * 1048576 = 4194304 with the host added.
    QTest::newRow("a limit kept without its host counts as none")
        << "1048576" << 2 * 1024 * 1024 << "送信失敗 : リクエストが大きすぎます (上限 4 MB)"
        << "4194304@svc.example";
}

void TstComposeWindow::filesOverTheLimitAreNotUploaded() {
    QFETCH(QString, stored);
    QFETCH(int, fileBytes);
    QFETCH(QString, status);
    QFETCH(QString, learned);
    ComposeRig r;
    // Stored after the rig has built its compose window, so the limit has to be read later than
    // that, when it is needed for a send.
    if (!stored.isEmpty()) r.f.store(settings::kSetting, settings::kNewMsgSendLimit, stored);
    QTemporaryDir dir;
    QFile file(dir.filePath("big.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(fileBytes, 'x'));
    // Closed before the send so that the whole size is on disk when the files are added up.
    file.close();
    r.main.TenpuList().push_back(QFile::encodeName(file.fileName()).toStdString());
    r.compose.show();
    r.write("a%x", "t", "b");
    // The expected status tells who refuses. The text about attachments is the client's own and
    // means no request; any other is the service's answer to one request.
    const bool uploads = !status.contains(QStringLiteral("添付ファイルが大きすぎます"));
    if (uploads) {
        // The service's refusal names its limit; the client keeps it.
        const std::string text = ToCp932(status.mid(QStringLiteral("送信失敗 : ").size()));
        // The answer is the expected status without the client's prefix, so the test also checks
        // that the service's text is shown unchanged behind it.
        r.transport.answerService(text, "");
    }
    r.compose.SpeedButton1Click();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(int(r.transport.calls.size()), uploads ? 1 : 0);
    QCOMPARE(r.compose.statusText(), status);
    QCOMPARE(r.f.stored(settings::kSetting, settings::kNewMsgSendLimit).toString(), learned);
    QCOMPARE(r.main.store().MasterCount(), 0);
    QVERIFY(r.compose.isVisible());
    r.main.TenpuList().clear();
}

namespace {

// A record naming a sender (nickname, site) and its recipients, dated.
TArMastData Named(const char* nick, const char* site, const char* toName, const char* date) {
    // The strings are stored as given, so Japanese names have to be passed in CP932 already, as
    // the サトウ record does with sj().
    TArMastData r;
    r.set(slot::FromName, nick);
    r.set(slot::FromSite, site);
    r.set(slot::ToName, toName);
    r.set(slot::FromDate, date);
    r.set(slot::Folder, texts().folderNames[kInbox]);
    return r;
}

// Types `keys` at the field's cursor, as the user does, and returns what
// the completion offers then (nothing while no popup shows).
QStringList TypeAndOffers(QLineEdit* field, const QString& keys) {
    for (QChar c : keys) {  // any character, as an input method hands it over
        // Key code 0 with the character as its text makes the field insert it without a matching
        // key. The event goes straight to the field, so typing continues there even while the
        // popup is open.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
    auto* completer = field->window()->findChild<QCompleter*>("AddressCompleter");
    // A popup that is not visible offers nothing, even if its model still holds matches from
    // earlier typing.
    if (!completer || !completer->popup()->isVisible()) return {};
    QStringList offers;
    for (int i = 0; i < completer->completionModel()->rowCount(); ++i)
        offers << completer->completionModel()->index(i, 0).data().toString();
    return offers;
}

}  // namespace

void TstComposeWindow::addressCompletion_data() {
    QTest::addColumn<QString>("before");  // the field's text, the cursor at its end
    QTest::addColumn<int>("cursor");      // -1: at the end
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<QString>("completed");  // after taking the first offer
    // hana%beta is a recipient in the record of 03/03 and hanako%demo the sender in that of 03/01,
    // so the later record puts hana%beta first.
    const QStringList ha{"hana%beta", "hanako%demo"};
    QTest::newRow("two characters: senders and recipients, newest first")
        << "" << -1 << "ha" << ha << "hana%beta";
    QTest::newRow("one character offers nothing") << "" << -1 << "h" << QStringList{} << "h";
    QTest::newRow("full-width and upper case match") << "" << -1 << "ＨＡ" << ha << "hana%beta";
    QTest::newRow("half-width kana match the full-width")
        << "" << -1 << "ｻﾄｳ" << QStringList{"サトウ%demo"} << "サトウ%demo";
    // The typed text may stand anywhere in the address. The order follows the records: taro and
    // jiro from 03/03, the sender before the recipient, then サトウ from 03/02 and hanako from 03/01.
    QTest::newRow("inside a word, the site too")
        << "" << -1 << "demo" << QStringList{"taro%demo", "jiro%demo", "サトウ%demo", "hanako%demo"}
        << "taro%demo";
    // Only the address at the cursor is matched and replaced; "jiro%demo, " before it stays,
    // including the blank.
    QTest::newRow("the last address of a list")
        << "jiro%demo, " << -1 << "ha" << ha << "jiro%demo, hana%beta";
    QTest::newRow("after an ideographic comma")
        << "jiro%demo、" << -1 << "ji" << QStringList{"jiro%demo"} << "jiro%demo、jiro%demo";
    // The cursor stands before the comma, so the first address is being typed and the text from
    // the comma on has to survive the completion.
    QTest::newRow("the first address, the rest stays")
        << ",jiro%demo" << 0 << "ha" << ha << "hana%beta,jiro%demo";
    QTest::newRow("no address holds it") << "" << -1 << "zz" << QStringList{} << "zz";
}

void TstComposeWindow::addressCompletion() {
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(QStringList, offers);
    QFETCH(QString, completed);
    ComposeRig r;
    MasterStore& store = r.main.store();
    QVERIFY(store.AddMaster(Named("hanako", "demo", "taro%demo", "2026/03/01 10:00:00")));
    QVERIFY(store.AddMaster(Named(sj("サトウ").c_str(), "demo", "", "2026/03/02 10:00:00")));
    // Recipients count too; a bare nickname is no address.
    QVERIFY(store.AddMaster(
        Named("taro", "demo", "hana%beta,jiro%demo,nobody", "2026/03/03 10:00:00")));
    r.compose.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.compose));
    r.atesaki()->setText(before);
    // The cursor is placed explicitly because it decides which address of the list is completed;
    // -1 stands for the end of the text.
    r.atesaki()->setCursorPosition(cursor < 0 ? int(before.size()) : cursor);
    r.atesaki()->setFocus();
    // Newest first: hana%beta (03/03) before hanako%demo (03/01).
    QCOMPARE(TypeAndOffers(r.atesaki(), keys), offers);
    // With nothing offered there is nothing to take, and the field must hold just what was typed.
    if (offers.isEmpty()) {
        QCOMPARE(r.atesaki()->text(), completed);
        return;
    }
    auto* completer = r.compose.findChild<QCompleter*>("AddressCompleter");
    // Taking an offer is done by emitting the completer's signal, which stands in for a choice in
    // the popup.
    emit completer->activated(offers.first());
    QCOMPARE(r.atesaki()->text(), completed);
}

void TstComposeWindow::completionKeepsUpWithNewRecords() {
    ComposeRig r;
    MasterStore& store = r.main.store();
    QVERIFY(store.AddMaster(Named("hanako", "demo", "", "2026/03/01 10:00:00")));
    r.compose.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.compose));
    r.atesaki()->setFocus();
    // The first use comes before the new records, so a list of addresses built once and never
    // renewed would fail the second check.
    QCOMPARE(TypeAndOffers(r.atesaki(), "ha"), QStringList{"hanako%demo"});
    // A message from a new sender arrives, and one from hanako newer than it.
    QVERIFY(store.AddMaster(Named("haru", "demo", "", "2026/03/05 10:00:00")));
    QVERIFY(store.AddMaster(Named("hanako", "demo", "", "2026/03/06 10:00:00")));
    r.atesaki()->clear();
    // hanako now has two records but is offered once, placed by the newer one: 03/06 comes before
    // haru's 03/05.
    QCOMPARE(TypeAndOffers(r.atesaki(), "ha"), (QStringList{"hanako%demo", "haru%demo"}));
}

QTEST_MAIN(TstComposeWindow)
#include "store/MasterTable.h"
#include "tst_compose_window.moc"
