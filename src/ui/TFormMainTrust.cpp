// The main window and the protection of its connection: the 設定 tab's
// 暗号化 line, the pinned keys kept in the settings, and the one place that
// asks whether to trust a certificate the system does not trust.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "TFormMain.h"
#include "TFormTrust.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "protocol/PinnedKeys.h"
#include "protocol/ServiceClient.h"

namespace vm {
namespace {

PinnedKeys ReadPins(const SettingsFactory& settings) {
    return PinnedKeys::Parse(
        SettingsKey(settings).readString(settings::kSetting, settings::kPinnedKeys).toStdString());
}

void WritePins(const SettingsFactory& settings, const PinnedKeys& pins) {
    SettingsKey(settings).writeString(settings::kSetting, settings::kPinnedKeys,
                                      QString::fromStdString(pins.format()));
}

}  // namespace

void TFormMain::showProtection() {
    if (!client_ || !LabelAngou) return;
    const Texts& t = texts();
    const Protection p = DescribeProtection(client_->directory(), conn_.host, ReadPins(settings_));
    const std::string text = p == Protection::Verified ? t.angouKenshou
                             : p == Protection::Pinned ? t.angouKotei
                             : p == Protection::None   ? t.angouNashi
                                                       : t.angouNashiWarn;
    LabelAngou->setText(FromCp932(text));
    BtForgetKey->setEnabled(p == Protection::Pinned);
}

std::string TFormMain::unencryptedNote() const {
    if (DescribeProtection(client_->directory(), conn_.host, {}) != Protection::NoneRemote)
        return {};
    return "  " + texts().angouNashiWarn +
           jp(" : パスワードと本文がそのままネットワークを流れます");
}

bool TFormMain::askTrust(const PresentedCertificate& certificate) {
    // Nobody started a timer fetch: it fails, and its status text says what
    // to do. A key that could not be read cannot be pinned.
    if (fetchByTimer_ || certificate.fingerprint.empty()) return false;
    TFormTrust dialog(certificate, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    PinnedKeys pins = ReadPins(settings_);
    pins.pin(certificate.hostPort, certificate.fingerprint);
    WritePins(settings_, pins);
    showProtection();
    return true;
}

void TFormMain::warnKeyChanged(const HttpResult& refused) {
    if (fetchByTimer_) return;
    const PresentedCertificate& c = refused.certificate;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"),
                    QStringLiteral("%1 が、固定した鍵と違う鍵を示しました。何も送信していません。")
                        .arg(QString::fromStdString(c.hostPort)),
                    QMessageBox::Ok, this);
    box.setInformativeText(
        QStringLiteral("固定した鍵 : %1\n示された鍵 : %2\n\n"
                       "サーバーの管理者に鍵を変えたかどうかを確かめてください。変えたときだけ、"
                       "設定 タブの 鍵を忘れる で固定を解いてから接続し直してください。"
                       "変えていなければ、通信が横取りされている可能性があります。")
            .arg(QString::fromStdString(refused.pinnedKey), QString::fromStdString(c.fingerprint)));
    box.exec();
}

// Both hosts the account reaches over HTTPS: the directory and its own.
void TFormMain::forgetPinnedKeys() {
    PinnedKeys pins = ReadPins(settings_);
    for (const std::string& host : {client_->directoryHost(), conn_.host})
        if (!host.empty()) pins.forget(HostPortOf(Scheme::Https, host));
    WritePins(settings_, pins);
    showProtection();
}

}  // namespace vm
