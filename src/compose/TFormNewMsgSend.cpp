// Saving a draft and sending: the record is built aside and filed only once
// it is stored (draft) or the service accepted it (send). A send is a job:
// its request runs on a worker with the account and files it started with,
// and its end (filing the record, the status) is a step of its own.
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "TFormNewMsg.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "protocol/SendLimit.h"
#include "store/MasterStore.h"
#include "store/Outbox.h"
#include "transport/JobRunner.h"
#include "widgets/SettingsNames.h"

namespace vm {
namespace {

const std::string& SentFolder() {
    return texts().folderNames[kSent];
}
const std::string& DraftFolder() {
    return texts().folderNames[kDraft];
}

}  // namespace

bool TFormNewMsg::holds(const Unaccepted& u, bool withFiles) const {
    const Unaccepted now = asSent(TArMastData{});
    return u.message == now.message && u.account == now.account &&
           (!withFiles || u.files == now.files);
}

bool TFormNewMsg::confirmSend() {
    // What the user may not mean: the message just delivered once more, or
    // a changed message after a send that may have arrived already.
    QString question;
    if (accepted_ && holds(*accepted_, false)) {
        question = QStringLiteral("同じメッセージをもう一度送信しますか？");
    } else if (unaccepted_ && unaccepted_->mayHaveArrived && !holds(*unaccepted_, true)) {
        question = QStringLiteral(
            "前回の送信は相手に届いている可能性があります。\n"
            "変更したメッセージを送信すると、前の内容と両方が届くことがあります。\n"
            "送信しますか？");
    }
    if (question.isEmpty()) return true;
    const auto answer = QMessageBox::question(this, windowTitle(), question,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void TFormNewMsg::keepSendStamp(TArMastData& draft) const {
    if (unaccepted_ && unaccepted_->mayHaveArrived && holds(*unaccepted_, false))
        draft.set(slot::Soushinbi, unaccepted_->stamp);
}

TFormNewMsg::Unaccepted TFormNewMsg::asSent(const TArMastData& rec) const {
    Unaccepted u;
    u.message = fields();
    if (links_.tenpuList) u.files = *links_.tenpuList;
    if (links_.conn)
        u.account = links_.conn->nickname + "%" + links_.conn->siteName + "@" + links_.conn->host;
    u.stamp = rec[slot::Soushinbi];
    return u;
}

// What one send carries from its start to its end: the window's message
// as it went out, and the account and files as they were then.
struct TFormNewMsg::SendJob {
    TArMastData sent;
    std::string toList;
    Connection account;
    std::vector<std::string> files;
    Unaccepted now;
    std::string msg;
    bool accepted = false;
    bool unreachable = false;  // no answer for want of a connection
};

bool TFormNewMsg::startSend(SendJob& job) {
    bool found = false;
    const int row = links_.store ? links_.store->MasterCount() : 0;
    if (!CheckSoushin(row, SentFolder(), job.sent, job.msg, job.toList, found)) return false;
    if (!send_) {
        job.msg = texts().hostMisettei;
        return false;
    }
    // Files the service would refuse are not uploaded first to learn it.
    const long long limit = sendLimit();
    const long long total = links_.tenpuList ? FilesTotalBytes(*links_.tenpuList) : 0;
    if (total > limit) {
        job.msg = TooLargeText(total, limit);
        WriteLog(job.msg);
        return false;
    }
    job.now = asSent(job.sent);
    if (unaccepted_ && unaccepted_->message == job.now.message &&
        unaccepted_->files == job.now.files && unaccepted_->account == job.now.account) {
        // The same message again: it may have arrived although the answer
        // did not.
        job.now.stamp = unaccepted_->stamp;
        job.sent.set(slot::FromDate, job.now.stamp);
        job.sent.set(slot::Soushinbi, job.now.stamp);
    }
    job.account = *links_.conn;
    job.files = job.now.files;
    return true;
}

void TFormNewMsg::SoushinJikkou(SendJob& job) {
    try {
        job.accepted = send_->SoushinJikkou(job.account, &job.files, job.sent, job.toList, job.msg);
        job.unreachable = send_->unreachable();
    } catch (...) {
        WriteLog("ERROR : SoushinJikkou");
    }
}

void TFormNewMsg::learnFromAnswer(SendJob& job) {
    Unaccepted& now = job.now;
    if (job.accepted) {
        unaccepted_.reset();
        accepted_ = std::move(now);
    } else {
        // Once it may have arrived, the stamp stays "may have arrived" for
        // every later attempt with it.
        now.mayHaveArrived =
            send_->mayHaveArrived() ||
            (unaccepted_ && unaccepted_->stamp == now.stamp && unaccepted_->mayHaveArrived);
        unaccepted_ = std::move(now);
    }
    const long long named = job.accepted ? -1 : SendLimitFromRefusal(job.msg);
    if (named > 0) {
        SettingsKey key(settings_);
        key.writeString(settings::kSetting, settings::kNewMsgSendLimit,
                        QString::fromStdString(KeptSendLimit(named, send_->lastHost())));
    }
}

long long TFormNewMsg::sendLimit() const {
    SettingsKey key(settings_);
    const QString kept = key.readString(settings::kSetting, settings::kNewMsgSendLimit);
    return SendLimitFor(kept.toStdString(), links_.conn ? links_.conn->host : std::string());
}

void TFormNewMsg::SpeedButton1Click() {
    // A second press while the send runs does nothing.
    if (sending_) return;
    if (!confirmSend()) return;
    // From now on the status tells this send only.
    setStatus({});
    auto job = std::make_shared<SendJob>();
    if (!startSend(*job)) {
        finishSend(*job);
        return;
    }
    sending_ = true;
    SpeedButton1->setEnabled(false);
    if (!links_.jobs) {
        SoushinJikkou(*job);
        learnFromAnswer(*job);
        finishSend(*job);
        return;
    }
    QPointer<TFormNewMsg> self(this);
    links_.jobs->run([this, job] { SoushinJikkou(*job); },
                     [self, job] {
                         if (!self) return;
                         self->learnFromAnswer(*job);
                         self->finishSend(*job);
                     });
}

void TFormNewMsg::finishSend(SendJob& job) {
    static const std::string kFailed = jp("送信失敗 : ");
    static const std::string kUnknown = jp("送信結果不明 : ");
    static const std::string kMayHaveArrived =
        jp(" (相手に届いている可能性があります。内容を変えずに送信し直せば、二重には届きません)");
    sending_ = false;
    SpeedButton1->setEnabled(true);
    std::string& msg = job.msg;
    const TArMastData& sent = job.sent;
    if (!job.accepted) {
        if (sendLater(job)) return;
        if (unaccepted_ && unaccepted_->mayHaveArrived &&
            unaccepted_->stamp == sent[slot::Soushinbi])
            setStatus(kUnknown + msg + kMayHaveArrived);
        else
            setStatus(kFailed + msg);
        return;
    }
    // The row is taken now, after whatever was added while the send ran.
    std::string refusal;
    if (!links_.store->AddMaster(sent, &refusal)) {
        WriteLog("error");
        setStatus(refusal);
        return;
    }
    // The service holds no copy for the sender: keep it until the next save.
    if (!links_.store->JournalRows({links_.store->MasterCount() - 1}))
        msg += " | " + MasterStore::ChangeNotJournalledText();
    messageLeft(msg, links_.showSent);
}

void TFormNewMsg::messageLeft(const std::string& msg,
                              const std::function<void(const std::string&)>& tell) {
    changed_ = false;
    retireDraft();
    // The files went with this message; the next one starts without them.
    if (links_.tenpuList) links_.tenpuList->clear();
    showTenpuLabel();
    setStatus(msg);
    if (tell) tell(msg);
    close();
}

bool TFormNewMsg::sendLater(SendJob& job) {
    static const std::string kQueued =
        jp("送信待ちに入れました。次に受信できたときに送信します : ");
    static const std::string kUnknownQueued =
        jp("送信結果不明のため、同じ内容のまま送信待ちに入れました (二重には届きません) : ");
    const std::string& msg = job.msg;
    // 中止 is the user's own: the window stays as it was.
    if (!links_.store || msg == texts().tsuushinChuushi) return false;
    const bool mayHaveArrived = unaccepted_ && unaccepted_->mayHaveArrived &&
                                unaccepted_->stamp == job.sent[slot::Soushinbi];
    if (!mayHaveArrived) {
        if (!job.unreachable) return false;
        SettingsKey key(settings_);
        if (!key.readBool(settings::kSetting, settings::kNewMsgSendLater, false)) {
            // A window closed meanwhile (the program ending) asks nothing:
            // its message goes to 草稿 as before.
            if (!isVisible()) return false;
            QMessageBox box(QMessageBox::Question, windowTitle(),
                            QStringLiteral("送信できませんでした。\n%1\n\n"
                                           "送信待ちに入れて、次に受信できたときに送信しますか？")
                                .arg(FromCp932(msg)),
                            QMessageBox::NoButton, this);
            box.setObjectName(QStringLiteral("sendLaterBox"));
            QPushButton* later = box.addButton(QStringLiteral("後で送信"), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
            box.setDefaultButton(later);
            box.exec();
            if (box.clickedButton() != later) return false;
        }
    }
    // The message as it went out, under the stamp it went out with.
    std::string told;
    if (!Outbox(*links_.store).Queue(job.sent, job.files, told)) {
        setStatus(jp("送信失敗 : ") + msg + " | " + told);
        return true;  // the reason stays in view with the text
    }
    std::string shown = (mayHaveArrived ? kUnknownQueued : kQueued);
    shown += job.sent[slot::Soushinbi];
    if (!told.empty()) shown += " | " + told;
    WriteLog("SendLater : " + std::string(job.sent[slot::Soushinbi]));
    // It is the outbox's now: sent again by hand it is asked about, as a
    // message just delivered is.
    unaccepted_.reset();
    accepted_ = std::move(job.now);
    messageLeft(shown, links_.showQueued);
    return true;
}

void TFormNewMsg::BtSoukouClick() {
    std::string msg;
    std::string toList;
    bool found = false;
    TArMastData draft;
    const int row = links_.store ? links_.store->MasterCount() : 0;
    bool stored = false;
    if (CheckSoushin(row, DraftFolder(), draft, msg, toList, found)) {
        keepSendStamp(draft);
        stored = links_.store->AddMaster(draft, &msg);
        if (stored) {
            changed_ = false;
            // Kept until the next save; a failed write shows in the status bar.
            if (!links_.store->JournalRows({links_.store->MasterCount() - 1}))
                msg += " | " + MasterStore::ChangeNotJournalledText();
        } else {
            WriteLog("error");
        }
    }
    setStatus(msg);
    // A draft that was not stored stays in view with the reason: closing
    // would hide that nothing was kept.
    if (stored) close();
}

void TFormNewMsg::openedFromDraft(int row) {
    draftRow_ = -1;
    if (!links_.store || row < 0 || row >= links_.store->MasterCount()) return;
    draftRow_ = row;
    const RecordView rec = links_.store->at(row);
    draftStamp_ = rec[slot::FromDate];
    // The kind the user chose belongs to the message as much as its text.
    ComboShubetsu->setEditText(FromCp932(std::string(rec[slot::Shubetsu])));
    // A draft kept from a send that may have arrived: sent unchanged, it is
    // that send again, under its stamp.
    const std::string stamp(rec[slot::Soushinbi]);
    if (!stamp.empty() && stamp != texts().misoushin) {
        Unaccepted u = asSent(TArMastData{});
        u.stamp = stamp;
        u.mayHaveArrived = true;
        unaccepted_ = std::move(u);
    }
    changed_ = false;
}

bool TFormNewMsg::hasUnsentChanges() const {
    const NewMessage m = fields();
    return changed_ && !(m.atesaki.empty() && m.title.empty() && m.honbun.empty());
}

void TFormNewMsg::retireDraft() {
    const int row = draftRow_;
    draftRow_ = -1;
    // Only the draft it was loaded from, if it is still that draft.
    if (row < 0 || row >= links_.store->MasterCount()) return;
    const RecordView rec = links_.store->at(row);
    if (rec[slot::Folder] != DraftFolder() || rec[slot::FromDate] != draftStamp_) return;
    links_.store->ChangeSlot(row, slot::Folder, texts().folderNames[kDeleted]);
}

bool TFormNewMsg::KeepUnsentAsDraft(std::string& stamp, bool* journalled) {
    if (journalled) *journalled = true;
    if (!hasUnsentChanges() || !links_.store) return false;
    NewMessage m = fields();
    const std::string nickname = links_.conn ? links_.conn->nickname : std::string();
    const std::string site = links_.conn ? links_.conn->siteName : std::string();
    TArMastData draft = KeptDraft(m, nickname, site, links_.store->MasterCount());
    keepSendStamp(draft);
    std::string refusal;
    if (!links_.store->AddMaster(draft, &refusal)) {
        WriteLog("ERROR : KeepUnsentAsDraft " + refusal);
        setStatus(refusal);  // the reason stays in view with the text
        return false;
    }
    const bool onDisk = links_.store->JournalRows({links_.store->MasterCount() - 1});
    if (journalled) *journalled = onDisk;
    changed_ = false;
    stamp = draft[slot::FromDate];
    return true;
}

}  // namespace vm
