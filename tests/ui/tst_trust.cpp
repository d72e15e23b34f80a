// Trusting a self-signed server from the main window: the dialog's texts and
// its default, 信頼する pinning the key for the next requests, 接続しない and a
// timer fetch leaving it untrusted, forgetting the key, and the 設定 tab's
// 暗号化 line.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "MainWindowFixture.h"
#include "core/Texts.h"
#include "protocol/ServiceClient.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"
#include "support/RecordingTransport.h"
#include "support/TlsRig.h"
#include "ui/TFormTrust.h"

using namespace vm;
using namespace vm::settings;
using namespace vmtest;

namespace {

// GETHOST names the server itself as the account's host.
TlsServer::Answer Service(const std::string* accountHost) {
    // Captures the pointer, not the text: a caller can start the server first and fill in the host
    // once the port is known. The string has to outlive the server and be set before the first
    // GETHOST.
    return [accountHost](const httplib::Request& req) -> std::string {
        if (req.get_param_value("COMMAND") == "GETHOST")
            return "x\tOK(PGM)\r\nTOHOST=" + *accountHost + "\tTOUSER=u1";
        return "x\tOK(PGM)\r\n";
    };
}

// A window whose account is on `directory`, its names typed.
TFormMain& OpenOn(MainWindowFixture& f, const QString& directory) {
    // Stored before open(), so the window finds the address when it starts up.
    f.store(kSetting, kDirectoryHost, directory);
    TFormMain& w = f.open();
    f.child<QLineEdit>("EdSiteName")->setText("demo");
    // QLineEdit::setText() emits textChanged but not textEdited, which Qt keeps for the user's own
    // typing; emitting it by hand makes the name count as typed.
    emit f.child<QLineEdit>("EdSiteName")->textEdited("demo");
    f.child<QLineEdit>("EdNickname")->setText("taro");
    emit f.child<QLineEdit>("EdNickname")->textEdited("taro");
    f.child<QLineEdit>("EdPassword")->setText("typed-secret");
    return w;
}

QString Angou(MainWindowFixture& f) {
    return f.child<QLabel>("LabelAngou")->text();
}

}  // namespace

class TrustTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Made once in initTestCase() and shared by the tests that start a server, so self_.pin() is
    // the key such a server presents.
    TestCertificate self_;

  private slots:
    void initTestCase() { self_ = TestCertificate::Make(dir_, "self"); }
    // QtTest runs this after each test function and each data row, when the locals of that run,
    // such as windows and servers, are already destroyed.
    void cleanup() { VMTEST_NOTHING_LEFT_OVER(); }
    void dialogTextsAndDefault();
    void validityText_data();
    void validityText();
    void userCheckAsks_data();
    void userCheckAsks();
    void timerFetchNeverAsks();
    void changedKeyIsWarnedAbout_data();
    void changedKeyIsWarnedAbout();
    void protectionLine_data();
    void protectionLine();
    void unencryptedToldAtSignIn();
};

void TrustTest::dialogTextsAndDefault() {
    // The dates are in the form ValidityText() parses, with a one-digit day padded by a second
    // space; the label must show them converted.
    PresentedCertificate c{"example.org:8443", "CN = example.org", "Jan  1 00:00:00 2027 GMT",
                           "Jan  1 00:00:00 2028 GMT", "sha256//n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is="};
    TFormTrust d(c);
    const QString text = d.LabelCertificate->text();
    for (const std::string& part : {c.hostPort, c.subject, c.fingerprint})
        QVERIFY2(text.contains(QString::fromStdString(part)), part.c_str());
    QVERIFY2(text.contains("有効期間: 2027年1月1日 00:00:00 UTC ～ 2028年1月1日 00:00:00 UTC"),
             qPrintable(text));
    QCOMPARE(d.BtTrust->text(), QString("信頼する"));
    QCOMPARE(d.BtRefuse->text(), QString("接続しない"));
    QVERIFY(d.BtRefuse->isDefault());
    QVERIFY(!d.BtTrust->isDefault());
    // Enter, as the keyboard's default, does not trust.
    d.show();
    // The dialog has to be on screen before the key press. Return goes to the dialog itself, not
    // to a button, so QDialog passes it to whichever button is the default.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::keyClick(&d, Qt::Key_Return);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    d.show();
    d.BtTrust->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

void TrustTest::validityText_data() {
    QTest::addColumn<QString>("curl");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a one-digit day, padded with a space") << "Jan  4 08:24:15 2027 GMT"
                                                          << "2027年1月4日 08:24:15 UTC";
    QTest::newRow("a two-digit day") << "Dec 31 23:59:59 2049 GMT"
                                     << "2049年12月31日 23:59:59 UTC";
    // Text that does not parse as a date is handed back unchanged, so the user still sees what the
    // certificate said.
    QTest::newRow("another form is shown as it came") << "20270104082415Z"
                                                      << "20270104082415Z";
    QTest::newRow("nothing stays nothing") << ""
                                           << "";
}

void TrustTest::validityText() {
    QFETCH(QString, curl);
    QFETCH(QString, shown);
    QCOMPARE(TFormTrust::ValidityText(curl.toStdString()), shown);
}

void TrustTest::userCheckAsks_data() {
    QTest::addColumn<bool>("trust");
    QTest::newRow("信頼する pins the key") << true;
    QTest::newRow("接続しない leaves it untrusted") << false;
}

// 接続確認 against a self-signed server: the dialog names its key; trusted,
// the check goes through and the next one does without asking; refused,
// the check fails and nothing is kept.
void TrustTest::userCheckAsks() {
    QFETCH(bool, trust);
    std::string host;
    // The server takes the address of a still empty host, which the next line fills in. GETHOST
    // then names this same server, so the CHECK that follows meets the same key and one pin covers
    // both requests.
    TlsServer server(self_, Service(&host));
    host = server.host();
    MainWindowFixture f;
    TFormMain& w = OpenOn(f, QString::fromStdString("https://" + server.host()));
    // Nothing has been contacted yet: the line is worked out from the https address and the stored
    // pins, not from a connection.
    QCOMPARE(Angou(f), QString("暗号化: 検証済み"));
    ModalSteps steps;
    QString shown;
    // Registered before the click, as the dialog comes up while the check is running. The label is
    // read before the button is clicked, because that ends the dialog.
    steps.when<TFormTrust>([&](TFormTrust* d) {
        shown = d->LabelCertificate->text();
        (trust ? d->BtTrust : d->BtRefuse)->click();
    });
    QTest::mouseClick(f.child<QPushButton>("BtSetsuzoku"), Qt::LeftButton);
    // The check goes on after the click returns; status, pins and request count are settled only
    // once its jobs have ended.
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(steps.ran, 1);
    QVERIFY(shown.contains(QString::fromStdString(self_.pin())));
    const QString pins = f.stored(kSetting, kPinnedKeys).toString();
    if (!trust) {
        QVERIFY(w.statusText().startsWith(QString("接続エラー : ") +
                                          QString::fromStdString(server.host())));
        QVERIFY2(w.statusText().contains(QString::fromStdString(self_.pin())),
                 qPrintable(w.statusText()));
        QVERIFY(pins.isEmpty());
        // Refusing ends the connection before any HTTP request, so the server has no request line
        // to show.
        QVERIFY(server.requestLines().empty());
        return;
    }
    // A pin is stored as host:port, a space, then the key, the same form changedKeyIsWarnedAbout()
    // writes in advance.
    QCOMPARE(pins, QString::fromStdString(server.host() + " " + self_.pin()));
    QCOMPARE(Angou(f), QString("暗号化: 固定した鍵"));
    QVERIFY(f.child<QPushButton>("BtForgetKey")->isEnabled());
    // The label shows the host that GETHOST returned in TOHOST.
    QCOMPARE(f.child<QLabel>("LabelHost")->text(), QString::fromStdString(host));
    QCOMPARE(server.requestLines().size(), size_t(2));  // GETHOST, CHECK
    // Pinned: the next check does without asking.
    QTest::mouseClick(f.child<QPushButton>("BtSetsuzoku"), Qt::LeftButton);
    QVERIFY(vmtest::JobsEnded());
    // Both counters run on from the first check: still one dialog, and two more requests make
    // four.
    QCOMPARE(steps.ran, 1);
    QCOMPARE(server.requestLines().size(), size_t(4));
    // Forgotten, the host is checked against the system again.
    QTest::mouseClick(f.child<QPushButton>("BtForgetKey"), Qt::LeftButton);
    QVERIFY(f.stored(kSetting, kPinnedKeys).toString().isEmpty());
    QCOMPARE(Angou(f), QString("暗号化: 検証済み"));
    QVERIFY(!f.child<QPushButton>("BtForgetKey")->isEnabled());
}

// Nobody to ask: a timer fetch fails with a text that says what to do.
void TrustTest::timerFetchNeverAsks() {
    const std::string none;
    TlsServer server(self_, Service(&none));
    MainWindowFixture f;
    TFormMain& w = OpenOn(f, QString::fromStdString("https://" + server.host()));
    f.child<QCheckBox>("CkStop")->setChecked(false);  // the timer fetches
    std::string status;
    // Stands in for the window's own fetch. The request runs to its end inside the handler, so
    // status is filled when Timer1Timer() returns, and ended() reports the fetch as over.
    w.setFetchHandler([&](std::function<void()> ended) {
        std::string body;
        w.client().SendHTTP("GET", server.host(), {"COMMAND=GET"}, body, status);
        ended();
    });
    ModalSteps steps;
    // Would trust the key if the dialog did come up, so a wrongly shown dialog is counted in
    // steps.ran and leaves a pin behind, failing the checks below.
    steps.when<TFormTrust>([](TFormTrust* d) { d->BtTrust->click(); });
    w.Timer1Timer();
    QCOMPARE(steps.ran, 0);
    // Without this, a timer that fetched nothing would also pass the check that no dialog
    // appeared.
    QVERIFY(!status.empty());  // the fetch ran
    QVERIFY2(status.find(jp("受信か接続確認を手で行い")) != std::string::npos, status.c_str());
    QVERIFY(f.stored(kSetting, kPinnedKeys).toString().isEmpty());
    QVERIFY(server.requestLines().empty());
}

void TrustTest::changedKeyIsWarnedAbout_data() {
    QTest::addColumn<bool>("byTimer");
    QTest::newRow("接続確認: a box names both keys") << false;
    QTest::newRow("a timer fetch: no box") << true;
}

// A pinned host that presents another key: refused, nothing sent; an
// operation the user started says so in a box naming both keys, as the
// status bar cannot hold them; a timer fetch only has its status text.
void TrustTest::changedKeyIsWarnedAbout() {
    QFETCH(bool, byTimer);
    std::string host;
    TlsServer server(self_, Service(&host));
    host = server.host();
    // Has the shape of a real pin, 43 characters and one "=" making the 44 that base64 needs for a
    // 32-byte SHA-256 digest, but does not match the server's key.
    const std::string pinned = "sha256//" + std::string(43, 'A') + "=";
    MainWindowFixture f;
    f.store(kSetting, kPinnedKeys, QString::fromStdString(server.host() + " " + pinned));
    TFormMain& w = OpenOn(f, QString::fromStdString("https://" + server.host()));
    ModalSteps steps;
    QString told;
    steps.when<QMessageBox>([&](QMessageBox* box) {
        // Both parts of the box are joined, so it does not matter which of them names which key.
        told = box->text() + "\n" + box->informativeText();
        box->accept();
    });
    std::string status;
    if (byTimer) {
        f.child<QCheckBox>("CkStop")->setChecked(false);
        w.setFetchHandler([&](std::function<void()> ended) {
            std::string body;
            w.client().SendHTTP("GET", server.host(), {"COMMAND=GET"}, body, status);
            ended();
        });
        w.Timer1Timer();
        QVERIFY2(status.find(pinned) != std::string::npos, status.c_str());
    } else {
        QTest::mouseClick(f.child<QPushButton>("BtSetsuzoku"), Qt::LeftButton);
    }
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(steps.ran, byTimer ? 0 : 1);
    if (!byTimer) {
        QVERIFY2(told.contains(QString::fromStdString(pinned)), qPrintable(told));
        QVERIFY2(told.contains(QString::fromStdString(self_.pin())), qPrintable(told));
    }
    // Holds for both rows: the key is compared before any request goes out.
    QVERIFY(server.requestLines().empty());
}

void TrustTest::protectionLine_data() {
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("pins");
    QTest::addColumn<QString>("line");
    QTest::newRow("https") << "https://dir.example:8443"
                           << ""
                           << "暗号化: 検証済み";
    // The pin is looked up by host and port without the scheme, so dir.example:8443 matches the
    // https address.
    QTest::newRow("https, key pinned") << "https://dir.example:8443"
                                       << "dir.example:8443 sha256//P="
                                       << "暗号化: 固定した鍵";
    // The same address the window is opened on, so setText() changes nothing and this row checks
    // the line as it stands after opening.
    QTest::newRow("http on this machine") << "127.0.0.1:8460"
                                          << ""
                                          << "暗号化: なし";
    QTest::newRow("http to another machine") << "dir.example:8460"
                                             << ""
                                             << "暗号化なし";
}

void TrustTest::protectionLine() {
    QFETCH(QString, directory);
    QFETCH(QString, pins);
    QFETCH(QString, line);
    MainWindowFixture f;
    f.store(kSetting, kPinnedKeys, pins);
    // Opened on an address whose line reads 暗号化: なし, so the other rows pass only if the line is
    // worked out anew.
    OpenOn(f, "127.0.0.1:8460");
    // The line follows the setting as it is typed.
    f.child<QLineEdit>("EdDirectoryHost")->setText(directory);
    QCOMPARE(Angou(f), line);
}

// Plain HTTP to another machine still signs in; the status bar says so once.
void TrustTest::unencryptedToldAtSignIn() {
    MainWindowFixture f;
    TFormMain& w = OpenOn(f, "dir.example:8460");
    RecordingTransport t;
    w.useTransport(t);
    // Answers are used up in order: the first is for GETHOST and names the account's host, the
    // second is for CHECK.
    t.answerService("OK(PGM)", "TOHOST=h.example:81\tTOUSER=u1");
    t.answerService("OK(PGM)", "");
    QTest::mouseClick(f.child<QPushButton>("BtSetsuzoku"), Qt::LeftButton);
    QVERIFY(vmtest::JobsEnded());
    QVERIFY2(w.statusText().contains("暗号化なし"), qPrintable(w.statusText()));
    // The first call is the one to the directory; its address was given without a scheme, which
    // means plain HTTP.
    QCOMPARE(t.calls.front().url.substr(0, 7), std::string("http://"));
}

// The test class is declared in a .cpp, so the moc output for its Q_OBJECT has to be included
// here, after the class.
QTEST_MAIN(TrustTest)
#include "tst_trust.moc"
