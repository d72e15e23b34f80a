/*
 * Drives the connection check through the real window while a scripted transport plays the
 * service. Each check makes two requests in order: a lookup, whose answer names the host and user,
 * and then a check at the service, which carries the password. The tests queue the answers in that
 * order, press the button, wait for the jobs to end and compare the labels, the status bar, the
 * stored settings and the recorded calls. What matters throughout is what gets saved, and that
 * only a check that succeeded saves it.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "MainWindowFixture.h"
#include "support/Bytes.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/RecordingTransport.h"
#include "widgets/SettingsNames.h"

using namespace vm;
using namespace vmtest;
using namespace vm::settings;
using vmtest::B;
using vmtest::sj;

// The "接続確認" button end to end through the window, with the service
// answering from a script.
class TstMainConnection : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void check_data();
    void check();
    void storedPasswordUsedWhenNoneTyped();
    void secondPressDuringACheckDoesNothing();
};

void TstMainConnection::check_data() {
    QTest::addColumn<bool>("lookupAnswers");
    QTest::addColumn<QByteArray>("checkStatus");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("saved");
    QTest::newRow("lookup and check succeed")
        << true << B(sj("OK(PGM)接続できました")) << "h.example:81" << QString("接続できました")
        << true;
    // The lookup has already filled the labels when the password is refused, so the host shows in
    // the window while the settings stay as they were.
    QTest::newRow("check refused keeps the looked-up host, saves nothing")
        << true << B(sj("パスワードが違います")) << "h.example:81"
        << QString("パスワードが違います") << false;
    QTest::newRow("directory unreachable changes nothing")
        << false << QByteArray() << "" << QString("接続エラー : 127.0.0.1:8460 と通信できません")
        << false;
}

void TstMainConnection::check() {
    QFETCH(bool, lookupAnswers);
    QFETCH(QByteArray, checkStatus);
    QFETCH(QString, host);
    QFETCH(QString, status);
    QFETCH(bool, saved);

    vmtest::MainWindowFixture f;
    // A request limit the service named before.
    const QString kept = QStringLiteral("1048576@h.example:81");
    // Stored before the window opens. It names the same host that the lookup returns, so a
    // successful check has a limit of that very host to forget.
    f.store(kSetting, kNewMsgSendLimit, kept);
    TFormMain& w = f.open();
    RecordingTransport t;
    w.useTransport(t);
    if (lookupAnswers) {
        // The answers are used up in order: the first goes to the lookup, the second to the check.
        t.answerService("OK(PGM)", "TOHOST=h.example:81\tTOUSER=u1\tDYNAMIC=$k");
        t.answerService(checkStatus.toStdString(), "");
    } else {
        t.fail();
    }
    f.child<QLineEdit>("EdSiteName")->setText("demo");
    // setText() does not send textEdited, which QLineEdit keeps for typing by the user, so the
    // signal is sent by hand.
    emit f.child<QLineEdit>("EdSiteName")->textEdited("demo");
    f.child<QLineEdit>("EdNickname")->setText("taro");
    emit f.child<QLineEdit>("EdNickname")->textEdited("taro");
    f.child<QLineEdit>("EdPassword")->setText("typed-secret");

    QTest::mouseClick(f.child<QPushButton>("BtSetsuzoku"), Qt::LeftButton);
    QVERIFY(vmtest::JobsEnded());

    QCOMPARE(f.child<QLabel>("LabelHost")->text(), host);
    QCOMPARE(f.child<QLabel>("LabelSysUser")->text(), QString(lookupAnswers ? "u1" : ""));
    QCOMPARE(w.statusText(), status);
    // The caption names the account signed in, not a site typed that failed.
    QCOMPARE(w.windowTitle(), saved ? QString("taro%demo - Velmoraメッセージ(簡略版)")
                                    : QString("Velmoraメッセージ(簡略版)"));
    // In every case the typed password gives way to the mask, also when the check failed.
    QCOMPARE(f.child<QLineEdit>("EdPassword")->text(), TFormMain::kPasswordMask);
    QCOMPARE(f.stored(kSetting, kLabelHost).isValid(), saved);
    if (saved) QCOMPARE(f.stored(kSetting, kLabelHost).toString(), host);
    // A successful check forgets it: the service may take more now.
    QCOMPARE(f.stored(kSetting, kNewMsgSendLimit).toString(), saved ? QString() : kept);
    if (lookupAnswers) {
        QCOMPARE(int(t.calls.size()), 2);
        // calls[0] is the lookup; the password is looked for in the request after it.
        const auto& fields = t.calls[1].post.fields;
        QVERIFY(std::find(fields.begin(), fields.end(), "USERPASS=typed-secret") != fields.end());
    }
    QVERIFY(!f.settingsText().contains("typed-secret"));
}

void TstMainConnection::storedPasswordUsedWhenNoneTyped() {
    vmtest::MainWindowFixture f;
    {
        TFormMain& w = f.open();
        f.child<QLineEdit>("EdPassword")->setText("kept-secret");
        w.SaveConnectionSettings();
    }
    // Opened a second time with nothing typed, so the password can only come from what the first
    // window saved.
    TFormMain& w = f.open();
    RecordingTransport t;
    w.useTransport(t);
    t.answerService("OK(PGM)", "TOHOST=h:1\tTOUSER=u1");
    t.answerService("OK(PGM)", "");
    QCOMPARE(f.child<QLineEdit>("EdPassword")->text(), TFormMain::kPasswordMask);
    w.BtSetsuzokuClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(int(t.calls.size()), 2);
    const auto& fields = t.calls[1].post.fields;
    // The field holds the mask at this point; the request must carry the stored password and not
    // the mask's characters.
    QVERIFY(std::find(fields.begin(), fields.end(), "USERPASS=kept-secret") != fields.end());
}

QTEST_MAIN(TstMainConnection)
void TstMainConnection::secondPressDuringACheckDoesNothing() {
    vmtest::MainWindowFixture f;
    TFormMain& w = f.open();
    RecordingTransport t;
    w.useTransport(t);
    t.answerService("OK(PGM)", "TOHOST=h:1\tTOUSER=u1");
    t.answerService("OK(PGM)", "");
    auto* button = f.child<QPushButton>("BtSetsuzoku");
    // The lookup waits on the network while the window keeps working.
    t.hold();
    f.child<QLineEdit>("EdPassword")->setText("pw");
    QTest::mouseClick(button, Qt::LeftButton);
    // Makes sure that the first check is really under way, so the second press falls in the middle
    // of it.
    QVERIFY(t.held());
    QTest::mouseClick(button, Qt::LeftButton);
    t.release();
    QVERIFY(vmtest::JobsEnded());
    // One lookup and one check. A second press that took effect would have added requests of its
    // own.
    QCOMPARE(int(t.calls.size()), 2);
    QCOMPARE(w.connection().host, std::string("h:1"));
}

#include "tst_main_connection.moc"
