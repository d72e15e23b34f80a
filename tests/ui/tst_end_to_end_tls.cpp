// The whole client against velmora-service over TLS on loopback, through a
// forwarding listener that records what the clients send (what a capture on
// the path would see): a certificate from an authority the clients trust
// (fmDirore.CaFile), and a self-signed one (make-cert) trusted in the dialog,
// each carrying the same round; the service restarted with another key; a
// timer fetch that finds an untrusted key.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "KeyPin.h"
#include "MainWindowFixture.h"
#include "SelfSigned.h"
#include "ServiceLog.h"
#include "compose/TFormNewMsg.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "service/ServiceFixture.h"
#include "support/EndOfTest.h"
#include "support/Jobs.h"
#include "support/ModalSteps.h"
#include "support/TlsRig.h"
#include "ui/AppWindows.h"
#include "ui/TFormTrust.h"

using namespace vm;
using vmtest::B;
using vmtest::sj;

namespace {

// Letters and digits only, so the form encoding leaves them as they are: if
// they crossed in clear, the recorded bytes would hold them literally.
const char* const kTaroPassword = "taroPw4c81e";
const char* const kHanakoPassword = "hanakoPw93d2";
const char* const kBodyText = "bodyText7a5f02";

// velmora-service over TLS with site demo (taro, hanako), reached through a
// forwarding listener: the site's host is the listener's address, so every
// request of the clients goes through it.
struct TlsWorld {
    QTemporaryDir keys;
    std::string certFile = keys.filePath("cert.pem").toStdString();
    std::string keyFile = keys.filePath("key.pem").toStdString();
    std::string caFile;  // the clients' fmDirore.CaFile; empty: self-signed
    vmtest::ForwardingListener listener;
    std::unique_ptr<vmtest::ServiceWorld> world;
    vm::service::Site demo;

    explicit TlsWorld(bool byAuthority) {
        if (byAuthority) {
            const auto authority = vmtest::TestCertificate::Make(keys, "ca", nullptr, true);
            const auto cert = vmtest::TestCertificate::Make(keys, "server", &authority);
            certFile = cert.certFile;
            keyFile = cert.keyFile;
            caFile = authority.certFile;
        } else {
            makeSelfSigned();
        }
        vm::service::ServiceConfig config;
        config.tlsCertFile = certFile;
        config.tlsKeyFile = keyFile;
        config.ownHost = listener.host();
        world = std::make_unique<vmtest::ServiceWorld>(config);
        listener.setTarget(world->port());
        demo = world->addSite("demo", 0, {}, true);
        world->addMember(demo, "taro", kTaroPassword);
        world->addMember(demo, "hanako", kHanakoPassword);
    }
    // As `velmora-service make-cert --host 127.0.0.1` makes it.
    void makeSelfSigned() {
        QFile::remove(QString::fromStdString(certFile));
        QFile::remove(QString::fromStdString(keyFile));
        std::string problem;
        if (!vm::service::MakeSelfSigned("127.0.0.1", 30, certFile, keyFile, problem))
            qFatal("make-cert: %s", problem.c_str());
    }
    std::string pin() const {
        std::string problem;
        return vm::keypin::PinOfCertificateFile(certFile, problem).value().curlPin;
    }
    QString directory() const { return QString::fromStdString("https://" + listener.host()); }
};

// One member's client (its own folder, settings and windows); signing in
// answers the trust dialog with 信頼する, counting the dialogs.
struct Client {
    vmtest::MainWindowFixture f;
    std::unique_ptr<SecretBox> box = f.box();
    std::unique_ptr<AppWindows> windows;
    vmtest::ModalSteps steps;
    QString dialogText;  // what the last trust dialog showed

    Client(const TlsWorld& w, const char* nick, const char* password) {
        if (!w.caFile.empty())
            f.store(settings::kSetting, settings::kCaFile, QString::fromStdString(w.caFile));
        windows = std::make_unique<AppWindows>(CreateAppWindows(f.settings(), *box));
        main().show();
        type("EdDirectoryHost", w.directory());
        type("EdSiteName", "demo");
        type("EdNickname", QString::fromLatin1(nick));
        type("EdPassword", QString::fromLatin1(password));
        answerTrust(true);
        main().BtSetsuzokuClick();
        if (!vmtest::JobsEnded()) vmtest::EndOfTest::report("the sign-in never ended");
    }
    TFormMain& main() { return *windows->main; }
    TFormNewMsg& compose() { return *windows->newMsg; }
    void type(const char* name, const QString& text) {
        auto* edit = main().findChild<QLineEdit*>(QString::fromLatin1(name));
        edit->setText(text);
        emit edit->textEdited(text);
    }
    // The next trust dialog, if one comes, is answered so.
    void answerTrust(bool trust) {
        steps.when<TFormTrust>([this, trust](TFormTrust* d) {
            dialogText = d->LabelCertificate->text();
            (trust ? d->BtTrust : d->BtRefuse)->click();
        });
    }
    QString pins() const { return f.stored(settings::kSetting, settings::kPinnedKeys).toString(); }
    vm::RecordView record(int row) { return main().store().at(row); }
    void send(const QString& to, const QString& title, const QString& body) {
        main().BtNewClick();
        compose().findChild<QLineEdit*>("EditAtesaki")->setText(to);
        compose().findChild<QLineEdit*>("EditTitle")->setText(title);
        compose().findChild<QPlainTextEdit*>("MemoHonbun")->setPlainText(body);
        compose().findChild<QPushButton*>("SpeedButton1")->click();
        if (!vmtest::JobsEnded()) vmtest::EndOfTest::report("the send never ended");
    }
    void showRow(int listRow) {
        auto* list = main().findChild<QTreeView*>("LViewData");
        list->setCurrentIndex(main().listModel().index(listRow, 0));
        main().LViewDataClick();
        if (!vmtest::JobsEnded()) vmtest::EndOfTest::report("the confirmation never ended");
    }
};

}  // namespace

class TstEndToEndTls : public QObject {
    Q_OBJECT
  private slots:
    void roundOverTls_data();
    void roundOverTls();
    void changedKeyIsRefusedAndNothingSent();
    void timerFetchAgainstUntrustedKeyAsksNothing();
};

void TstEndToEndTls::roundOverTls_data() {
    QTest::addColumn<bool>("byAuthority");
    QTest::newRow("certificate from an authority the client trusts: no dialog") << true;
    QTest::newRow("self-signed certificate: the dialog, 信頼する") << false;
}

// Sign in, send with an attachment, fetch it and its file, read it, and the
// sender collects the read confirmation: all over TLS, nothing secret in
// the bytes on the path.
void TstEndToEndTls::roundOverTls() {
    QFETCH(bool, byAuthority);
    TlsWorld w(byAuthority);
    const std::string host = w.listener.host();
    const int dialogs = byAuthority ? 0 : 1;
    const QString pinned = byAuthority ? QString() : QString::fromStdString(host + " " + w.pin());

    Client taro(w, "taro", kTaroPassword);
    QCOMPARE(taro.steps.ran, dialogs);
    QCOMPARE(taro.main().findChild<QLabel*>("LabelHost")->text(), QString::fromStdString(host));
    QCOMPARE(taro.pins(), pinned);
    if (!byAuthority) {
        QVERIFY(taro.dialogText.contains(QString::fromStdString(host)));
        QVERIFY(taro.dialogText.contains(QString::fromStdString(w.pin())));
    }
    QCOMPARE(taro.main().findChild<QLabel*>("LabelAngou")->text(),
             byAuthority ? QString("暗号化: 検証済み") : QString("暗号化: 固定した鍵"));

    QTemporaryDir files;
    const QString attachName = "資料.txt";
    const QByteArray content("attachedBytes5e1c\r\n\x82\xa0", 21);
    {
        QFile file(files.filePath(attachName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    taro.main().TenpuList().push_back(QFile::encodeName(files.filePath(attachName)).toStdString());
    taro.send("hanako%demo", "会議の件", QString("一行目 ") + kBodyText);
    QCOMPARE(taro.compose().statusText(), QString("1 件の宛先に送信しました"));
    QCOMPARE(taro.main().store().MasterCount(), 1);

    Client hanako(w, "hanako", kHanakoPassword);
    QCOMPARE(hanako.steps.ran, dialogs);
    QCOMPARE(hanako.pins(), pinned);
    hanako.main().BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(hanako.main().store().MasterCount(), 1);
    QCOMPARE(B(hanako.record(0)[slot::Title]), B(sj("会議の件")));
    // Downloaded with the fetch (under a stamped name, as an undated one is).
    const QDir attach(hanako.f.path("ATTACH"));
    QCOMPARE(attach.entryList(QDir::Files).size(), 1);
    QFile downloaded(attach.filePath(attach.entryList(QDir::Files).at(0)));
    QVERIFY(downloaded.open(QIODevice::ReadOnly));
    QCOMPARE(downloaded.readAll(), content);
    hanako.showRow(0);
    QCOMPARE(hanako.main().findChild<QLabel*>("LabelTitle")->text(), QString("会議の件"));

    QCOMPARE(B(taro.record(0)[slot::Kakuninbi]), B(texts().midoku));
    taro.main().BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    QVERIFY2(B(taro.record(0)[slot::Kakuninbi]) != B(texts().midoku),
             qPrintable(taro.main().statusText()));
    // No dialog beyond the first for each, though every request is a new
    // connection.
    QCOMPARE(taro.steps.ran, dialogs);
    QCOMPARE(hanako.steps.ran, dialogs);

    const std::string sent = w.listener.sent();
    QVERIFY(sent.size() > 4000);  // the round went through the listener
    for (const char* secret :
         {kTaroPassword, kHanakoPassword, kBodyText, "attachedBytes5e1c", "USERPASS", "HONBUN"})
        QVERIFY2(sent.find(secret) == std::string::npos, secret);
}

// The service restarted with another key: each request is refused during
// the handshake, the status names both keys, nobody is asked, and nothing is
// sent: no message stored, the client sent fewer bytes than the body it was
// given, and the service logged no request.
void TstEndToEndTls::changedKeyIsRefusedAndNothingSent() {
    TlsWorld w(false);
    Client taro(w, "taro", kTaroPassword);
    QCOMPARE(taro.steps.ran, 1);
    const std::string oldPin = w.pin();
    w.makeSelfSigned();
    w.world->restart();
    const std::string newPin = w.pin();
    QVERIFY(newPin != oldPin);
    const QString log = w.keys.filePath("service.log");
    QVERIFY(vm::service::LogToFile(log.toStdString(), 1 << 20, 1));
    const size_t sentBefore = w.listener.sent().size();
    const long long letters = w.world->count("letters");
    taro.answerTrust(true);  // were it asked, it would trust the new key
    // Each refusal of an operation the user started is a warning box naming
    // both keys.
    vmtest::ModalSteps warned;
    QStringList warnings;
    std::function<void(QMessageBox*)> note = [&](QMessageBox* b) {
        warnings << b->informativeText();
        b->accept();
        warned.when<QMessageBox>(note);
    };
    warned.when<QMessageBox>(note);

    taro.main().BtGetClick();
    QVERIFY(vmtest::JobsEnded());
    const QString status = taro.main().statusText();
    QVERIFY2(status.contains(QString::fromStdString(oldPin)), qPrintable(status));
    QVERIFY2(status.contains(QString::fromStdString(newPin)), qPrintable(status));
    const QString body(20000, QChar('b'));
    taro.send("hanako%demo", "title", body);
    const QString sendStatus = taro.compose().statusText();
    QVERIFY2(sendStatus.contains(QString::fromStdString(newPin)), qPrintable(sendStatus));

    QCOMPARE(taro.steps.ran, 1);
    QCOMPARE(warnings.size(), 2);  // the fetch, the send
    for (const QString& warning : warnings) {
        QVERIFY2(warning.contains(QString::fromStdString(oldPin)), qPrintable(warning));
        QVERIFY2(warning.contains(QString::fromStdString(newPin)), qPrintable(warning));
    }
    QCOMPARE(taro.pins(), QString::fromStdString(w.listener.host() + " " + oldPin));
    QCOMPARE(w.world->count("letters"), letters);
    QCOMPARE(taro.main().store().MasterCount(), 0);
    const size_t sentAfter = w.listener.sent().size() - sentBefore;
    QVERIFY2(sentAfter < 10000, qPrintable(QString::number(sentAfter)));
    // The service's log holds no request (a message stored would be logged
    // before its answer): at most handshakes it refused.
    vm::service::LogToFile({}, 0, 0);
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    for (const QByteArray& line : logFile.readAll().split('\n'))
        QVERIFY2(line.isEmpty() || line.contains("TLS handshake failed"), line.constData());
}

// A timer fetch finds the key no longer trusted (forgotten on the 設定 tab):
// no dialog, a status text that says what to do, no pin kept.
void TstEndToEndTls::timerFetchAgainstUntrustedKeyAsksNothing() {
    TlsWorld w(false);
    Client taro(w, "taro", kTaroPassword);
    QCOMPARE(taro.steps.ran, 1);
    taro.main().findChild<QPushButton*>("BtForgetKey")->click();
    QVERIFY(taro.pins().isEmpty());
    taro.answerTrust(true);  // were it asked, it would trust
    taro.main().findChild<QCheckBox*>("CkStop")->setChecked(false);
    taro.main().Timer1Timer();
    QVERIFY(vmtest::JobsEnded());
    QCOMPARE(taro.steps.ran, 1);
    QVERIFY2(taro.main().statusText().contains("受信か接続確認を手で行い"),
             qPrintable(taro.main().statusText()));
    QVERIFY(taro.pins().isEmpty());
}

QTEST_MAIN(TstEndToEndTls)
#include "tst_end_to_end_tls.moc"
