// The compose window: its controls and defaults, the recipient field hiding
// the relationship and kind, its settings, the erase items, the attachment
// window, drafts, and a send through the window against a recording
// transport.
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include "ComposeFixture.h"
#include "attach/TFormTenpu.h"
#include "core/Texts.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/FixedClock.h"

using namespace vm;
using vmtest::B;
using vmtest::ComposeRig;
using vmtest::Q;
using vmtest::sj;

class TstComposeWindow : public QObject {
    Q_OBJECT
  private slots:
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
    void fullTableSendsAndSavesNothing();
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
    for (int step = 0; step < 200 && chain.size() < fields.size();
         ++step, w = w->nextInFocusChain())
        if (fields.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
    QCOMPARE(chain, fields);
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
    QTest::newRow("full-width blank, whose second byte is 0x40") << "a%x　b%x" << true;
    QTest::newRow("ァ, whose second byte is 0x40") << "ァ%x" << true;
}

void TstComposeWindow::atSignHidesRelationshipAndKind() {
    QFETCH(QString, text);
    QFETCH(bool, shown);
    ComposeRig r;
    r.compose.show();
    r.atesaki()->setText(text);
    for (const char* name : {"LabelKankei", "LabelShu", "ComboKankei", "ComboShubetsu"})
        QVERIFY2(r.part<QWidget>(name)->isVisible() == shown, name);
}

void TstComposeWindow::recipientFieldAndPlaceAreKept() {
    ComposeRig r;
    r.f.store(settings::kSetting, settings::kNewMsgAtesaki, QString("hanako%demo"));
    r.f.store(settings::kWindow, "fmRjNew.Width", "600");
    TFormNewMsg again(r.f.settings());
    auto* field = again.findChild<QLineEdit*>("EditAtesaki");
    QCOMPARE(field->text(), QString("hanako%demo"));
    QCOMPARE(again.width(), 600);
    field->setText("jiro%demo");
    again.show();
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
    QTimer::singleShot(0, &r.compose, [&] {
        modal = r.windows.tenpu->isModal() && r.windows.tenpu->isVisible();
        r.windows.tenpu->SetTenpuFile("/tmp/a.txt");
        r.windows.tenpu->close();
    });
    r.compose.T2Click();
    QVERIFY(modal);
    QVERIFY(label->isVisible());
    QCOMPARE(r.main.TenpuList().size(), size_t(1));
    QTimer::singleShot(0, &r.compose, [&] {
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
    QTest::newRow("saved") << "a%x b%x"
                           << "" << true << ""
                           << "(No Subject)";
    QTest::newRow("no recipients") << ""
                                   << "" << false << "宛先未指定"
                                   << "";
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
    vmtest::FixedClock clock(2026, 3, 1, 10, 0, 0);
    r.compose.show();
    r.write(to, title, "line 1\nline 2");
    r.compose.BtSoukouClick();
    QVERIFY(!r.compose.isVisible());
    QCOMPARE(r.compose.statusText(), status);
    QCOMPARE(r.title()->text(), titleAfter);
    QCOMPARE(r.main.store().MasterCount(), saved ? 1 : 0);
    QVERIFY(r.transport.calls.empty());
    if (!saved) return;
    const RecordView d = r.record(0);
    QCOMPARE(B(d[slot::Folder]), B(sj("草稿")));
    QCOMPARE(B(d[slot::Soushinbi]), B(sj("(未送信)")));
    QCOMPARE(B(d[slot::FromDate]), QByteArray("2026/03/01 10:00:00"));
    QCOMPARE(B(d[slot::Honbun]), QByteArray("line 1\r\nline 2"));
    QCOMPARE(B(d[slot::ToList]), QByteArray("a%x,b%x"));
    QCOMPARE(B(d[slot::RecNo]), QByteArray("0000"));
}

void TstComposeWindow::sendFilesTheMessageAndShowsTheSentFolder() {
    ComposeRig r;
    vmtest::FixedClock clock(2026, 3, 1, 10, 0, 0);
    TArMastData received;
    received.set(slot::FromName, "hanako");
    received.set(slot::FromDate, "2026/02/01 08:00:00");
    received.set(slot::Folder, texts().folderNames[kInbox]);
    QVERIFY(r.main.store().AddMaster(received));
    r.compose.show();
    r.write("hanako%demo", "", "one\ntwo");
    r.kankei()->setEditText("free text");
    r.transport.answer("x\t" + sj("OK(PGM)1 件の宛先に送信しました") + "\r\n" + sj("送信受付完了") +
                       "\r\n");
    r.part<QPushButton>("SpeedButton1")->click();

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
    QCOMPARE(r.listIndexes(), QStringList{"1"});
    QCOMPARE(r.main.statusText(), QString("1 件の宛先に送信しました"));
    QCOMPARE(r.compose.statusText(), QString("1 件の宛先に送信しました"));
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
    QTest::newRow("no connection") << "a%x" << false << 1 << "送信失敗 : 接続エラー";
    QTest::newRow("refused") << "a%x" << true << 1 << "送信失敗 : NG 宛先が見つかりません";
}

void TstComposeWindow::failedSendKeepsEverything() {
    QFETCH(QString, to);
    QFETCH(bool, answered);
    QFETCH(int, requests);
    QFETCH(QString, status);
    ComposeRig r;
    r.main.selectTreeNode(kInbox);
    r.main.TreeVClick();
    r.compose.show();
    r.write(to, "t", "b");
    if (answered) r.transport.answerService(sj("NG 宛先が見つかりません"), "");
    r.compose.SpeedButton1Click();
    QCOMPARE(int(r.transport.calls.size()), requests);
    QCOMPARE(r.compose.statusText(), status);
    QCOMPARE(r.main.store().MasterCount(), 0);
    QVERIFY(r.compose.isVisible());
    QCOMPARE(r.main.selectedTreeNode(), 1);
    QCOMPARE(r.atesaki()->text(), to);
    QVERIFY(r.part<QPushButton>("SpeedButton1")->isEnabled());
}

void TstComposeWindow::fullTableSendsAndSavesNothing() {
    ComposeRig r;
    for (int i = 0; i < MasterStore::kMaxRecords; ++i) {
        TArMastData rec;
        rec.set(slot::FromDate, std::to_string(i));
        QVERIFY(r.main.store().AddMaster(rec));
    }
    r.compose.show();
    r.write("a%x", "t", "b");
    r.transport.answerService("OK(PGM)", sj("送信受付完了"));
    r.compose.SpeedButton1Click();
    QVERIFY(r.transport.calls.empty());
    // The answer was bait: a send despite the full table would have taken it.
    r.transport.replies.clear();
    QCOMPARE(r.compose.statusText(), "送信失敗 : " + Q(texts().tableFull));
    r.compose.BtSoukouClick();
    QCOMPARE(r.compose.statusText(), Q(texts().tableFull));
    QCOMPARE(r.main.store().MasterCount(), MasterStore::kMaxRecords);
}

QTEST_MAIN(TstComposeWindow)
#include "tst_compose_window.moc"
