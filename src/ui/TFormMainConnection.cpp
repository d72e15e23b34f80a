// The main window's link to the service: the transport, the request client,
// the host operations and the "接続確認" button.
#include <QLineEdit>
#include <QThread>
#include <memory>

#include "TFormMain.h"
#include "TransportSwitch.h"
#include "mail/QtCp932.h"
#include "protocol/HostOperations.h"
#include "protocol/PinnedKeys.h"
#include "protocol/ServiceAnswer.h"
#include "protocol/ServiceClient.h"
#include "protocol/TrustAskingTransport.h"
#include "transport/CurlTransport.h"
#include "transport/JobRunner.h"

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
    // The question and the warning are the window's: a job's request waits
    // on its worker for them.
    const auto onWindow = [this](const std::function<void()>& f) {
        if (QThread::currentThread() == thread())
            f();
        else
            QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
    };
    trusting_ = std::make_unique<TrustAskingTransport>(
        *curl_,
        [this, onWindow](const PresentedCertificate& c) {
            bool trusted = false;
            onWindow([&] { trusted = askTrust(c); });
            return trusted;
        },
        [this, onWindow](const HttpResult& r) { onWindow([&] { warnKeyChanged(r); }); });
    transport_ = std::make_unique<TransportSwitch>();
    transport_->target = trusting_.get();
    client_ = std::make_unique<ServiceClient>(*transport_, tenpuList_);
    // Whatever moved the host (a check, or a dynamic host resolved by any
    // request, sent or not) the 設定 tab shows where requests now go.
    hostOps_ = std::make_unique<HostOperations>(*client_, conn_, [this] {
        showConnection();
        SaveConnectionSettings();
    });
    // A job's request that found a moved host moves the account here, on
    // the window's thread.
    client_->setHostMovedHandler([this](const std::string& key, const std::string& host) {
        OnThreadOf(this, [this, key, host] { hostOps_->SetForDynamic(key, host); });
    });
    jobs_ = std::make_unique<JobRunner>(this);
    connect(jobs_.get(), &JobRunner::idle, this, &TFormMain::closeWhenRequestsEnd,
            Qt::QueuedConnection);
}

StepRunner TFormMain::jobStep() {
    JobRunner& jobs = *jobs_;
    return [&jobs](const std::function<void()>& work, const std::function<void()>& then) {
        jobs.run(work, then);
    };
}

void TFormMain::useTransport(HttpTransport& transport) {
    transport_->target = &transport;
}

void TFormMain::BtSetsuzokuClick() {
    // A second press while the check runs does nothing.
    if (checkRunning_) return;
    checkRunning_ = true;
    // A job: host lookup and account check on a copy of the account.
    struct Check {
        Connection account;
        std::string directory, typed, msg;
        bool ok = false;
    };
    auto check = std::make_shared<Check>();
    check->account = conn_;
    check->directory = client_->directoryHost();
    check->typed = ToCp932(EdPassword->text());
    ServiceClient& client = *client_;
    jobs_->run(
        [&client, check] {
            check->ok =
                HostOperations::CheckAccount(client, check->directory, check->account, check->msg);
        },
        [this, check] {
            checkRunning_ = false;
            // A lookup changes the labels even when the account check then fails.
            conn_.host = check->account.host;
            conn_.sysUser = check->account.sysUser;
            conn_.dynamic = check->account.dynamic;
            if (check->ok) {
                if (check->typed != PasswordEditMask()) conn_.curPass = check->typed;
                showConnection();
                SaveConnectionSettings();
                // The service may have been given a new request limit since its
                // refusal named one: the next send tries again and hears it.
                SettingsKey(settings_).writeString(settings::kSetting, settings::kNewMsgSendLimit,
                                                   {});
                namesUnchecked_ = false;
            } else {
                WriteLog("False :" + check->msg);
            }
            WriteLog("MSG:" + check->msg);
            showConnection();
            const std::string status = TextAfterOkPgm(check->msg);
            setStatusText(check->ok ? status + unencryptedNote() : status);
            EdPassword->setText(kPasswordMask);
        });
}

}  // namespace vm
