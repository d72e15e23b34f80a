// The main window's link to the service: the transport, the request client,
// the host operations and the "接続確認" button.
#include <QLineEdit>

#include "RunningFlag.h"
#include "TFormMain.h"
#include "TransportSwitch.h"
#include "mail/QtCp932.h"
#include "protocol/HostOperations.h"
#include "protocol/PinnedKeys.h"
#include "protocol/ServiceClient.h"
#include "protocol/TrustAskingTransport.h"
#include "transport/CurlTransport.h"

namespace vm {

void TFormMain::createServiceClient() {
    HttpTimeouts timeouts;
    const int deadline = SettingsKey(settings_).readInt(
        settings::kSetting, settings::kRequestDeadline, HttpTimeouts::kDefaultDeadlineSeconds);
    if (deadline > 0) timeouts.deadlineMs = deadline * 1000L;
    TlsOptions tls;
    tls.caFile =
        SettingsKey(settings_).readString(settings::kSetting, settings::kCaFile).toStdString();
    tls.pinnedKey = [this](const std::string& hostPort) {
        return PinnedKeys::Parse(SettingsKey(settings_)
                                     .readString(settings::kSetting, settings::kPinnedKeys)
                                     .toStdString())
            .find(hostPort);
    };
    curl_ = std::make_unique<CurlTransport>(timeouts, std::move(tls));
    trusting_ = std::make_unique<TrustAskingTransport>(
        *curl_, [this](const PresentedCertificate& c) { return askTrust(c); },
        [this](const HttpResult& r) { warnKeyChanged(r); });
    transport_ = std::make_unique<TransportSwitch>();
    transport_->target = trusting_.get();
    client_ = std::make_unique<ServiceClient>(*transport_, tenpuList_);
    client_->setDirectoryHostSource([this] { return DirectoryHost(); });
    // Whatever moved the host (a check, or a dynamic host resolved by any
    // request, sent or not) the 設定 tab shows where requests now go.
    hostOps_ = std::make_unique<HostOperations>(*client_, conn_, [this] {
        showConnection();
        SaveConnectionSettings();
    });
}

void TFormMain::useTransport(HttpTransport& transport) {
    transport_->target = &transport;
}

void TFormMain::BtSetsuzokuClick() {
    RunningFlag running(checkRunning_);
    if (running.alreadyRunning()) return;
    const auto out = hostOps_->CheckConnection(ToCp932(EdPassword->text()));
    // The service may have been given a new request limit since its refusal
    // named one: the next send tries again and hears it.
    if (out.ok) {
        SettingsKey(settings_).writeString(settings::kSetting, settings::kNewMsgSendLimit, {});
        namesUnchecked_ = false;
    }
    // A lookup changes the labels even when the account check then fails.
    showConnection();
    setStatusText(out.ok ? out.statusText + unencryptedNote() : out.statusText);
    EdPassword->setText(kPasswordMask);
}

}  // namespace vm
