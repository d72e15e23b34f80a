// Fetching from the main window: BtGet and the timer tick run SaishinShutoku,
// which shows its time, its messages and the folder summary here and stores
// received attachments under StartDir. What a timer fetch brings while the
// window is in the background is told on the desktop.
#include <QCheckBox>
#include <memory>

#include "TFormMainArchive.h"
#include "attach/TFormTenpu.h"
#include "attachfiles/AttachmentDownloader.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "mail/DesktopNotifier.h"
#include "mail/QtCp932.h"
#include "protocol/FetchOperations.h"
#include "protocol/OutboxFlush.h"
#include "store/MasterTable.h"
#include "store/Outbox.h"
#include "transport/JobRunner.h"

namespace vm {
namespace {

// What a fetch changes in the window.
class MainFetchView : public FetchView {
  public:
    explicit MainFetchView(TFormMain& w) : w_(w) {}
    void setFetchTime(const std::string& stamp) override { w_.setLabelJikoku(stamp); }
    void setStatusText(const std::string& text) override { w_.setStatusText(text); }
    void showInbox() override {
        w_.selectTreeNode(kInbox);
        w_.TreeVClick();
    }
    void setTimer1Enabled(bool on) override { w_.setTimer1Enabled(on); }

  private:
    TFormMain& w_;
};

// The newest of `rows` (not empty) by 送信日, a fixed-width stamp; of equal
// stamps the one that came last.
int NewestRow(const MasterStore& store, const std::vector<int>& rows) {
    int newest = rows.front();
    for (int row : rows)
        if (store.at(row)[slot::FromDate] >= store.at(newest)[slot::FromDate]) newest = row;
    return newest;
}

}  // namespace

// The fetch with its view and downloader, built on the window's client.
struct TFormMain::FetchParts {
    explicit FetchParts(TFormMain& w)
        : view(w),
          downloader(w.client(), w.StartDir()),
          fetch(w.client(), w.connection(), w.store()),
          outbox(w.client(), w.store()) {
        const long long mib =
            SettingsKey(w.settings_)
                .readInt(settings::kSetting, settings::kTenpuDownloadLimit,
                         static_cast<int>(AttachmentDownloader::kDefaultLimit >> 20));
        downloader.setLimit(mib << 20);
        fetch.setView(&view);
        fetch.setFeedBackJob([&w](const Connection& account, std::string msg, FeedBackDone done) {
            w.collectFeedBack(account, std::move(msg), std::move(done));
        });
        // The fetch's GET and GETDEL and its downloads run as jobs.
        fetch.setRunner(w.jobStep());
        // Each waiting message is a job of its own; a close waits for the
        // one under way and stops the flush there.
        outbox.setRunner(w.jobStep());
        outbox.setGoOn([&w] { return !w.closeWaiting_; });
        fetch.setDownloader(
            [this](const std::string& host, const std::string& toUser, const std::string& toNo,
                   const std::string& names,
                   std::string& msg) { downloader.DownloadTenpu(host, toUser, toNo, names, msg); });
        fetch.setMissingDownloader([this](const std::string& host, const std::string& toUser,
                                          const std::string& toNo, const std::string& names,
                                          std::string& msg) {
            downloader.DownloadMissing(host, toUser, toNo, names, msg);
        });
        fetch.setMissingRetrier([this](const std::string& host, std::string& msg) {
            downloader.RetryMissing(host, msg);
        });
    }
    // After a fetch the service answered: what waits in 送信待ち goes.
    void flushOutbox(TFormMain& w);
    DesktopNotifier& notices(TFormMain& w) {
        if (!notifier) {
            notifier = std::make_unique<DesktopNotifier>();
            QObject::connect(notifier.get(), &DesktopNotifier::activated, &w,
                             &TFormMain::bringToFront);
        }
        return *notifier;
    }
    MainFetchView view;
    AttachmentDownloader downloader;
    FetchOperations fetch;
    OutboxFlush outbox;
    // Made at the first notice, so a run that never tells one never
    // touches the bus.
    std::unique_ptr<DesktopNotifier> notifier;
};

void TFormMain::installFetch() {
    fetchParts_ = std::make_shared<FetchParts>(*this);
    setFetchHandler([this](std::function<void()> ended) { BtGetFetch(std::move(ended)); });
}

void TFormMain::linkRedownload() {
    if (!tenpu_) return;
    tenpu_->setRedownloader([this](int row, TFormTenpu::Redownloaded done) {
        // A job on copies of what names the files.
        struct Files {
            std::string host, toUser, toNo, names, msg;
        };
        auto f = std::make_shared<Files>();
        const RecordView r = archiveParts_->tenpuRecord(row);
        *f = {conn_.host,
              std::string(r[slot::ToUser]),
              std::string(r[slot::ToNo]),
              std::string(r[slot::Tenpu]),
              {}};
        AttachmentDownloader& downloader = fetchParts_->downloader;
        jobs_->run(
            [&downloader, f] {
                downloader.DownloadMissing(f->host, f->toUser, f->toNo, f->names, f->msg, true);
            },
            [f, done = std::move(done)] { done(f->msg); });
    });
    tenpu_->setMissingTest([this](int row, const std::string& name) {
        const RecordView r = archiveParts_->tenpuRecord(row);
        for (const std::string& n : fetchParts_->downloader.MissingOf(std::string(r[slot::ToUser]),
                                                                      std::string(r[slot::ToNo])))
            if (n == name) return true;
        return false;
    });
}

void TFormMain::setFetchWaitIndicator(WaitIndicator* wait) {
    fetchParts_->downloader.setWaitIndicator(wait);
}

// BtGetClick's own steps; `ended` (which switches the timer on) runs once
// the fetch is over.
void TFormMain::BtGetFetch(std::function<void()> ended) {
    static const std::string kTrace = jp("★BtGetClick");
    WriteLog(kTrace);
    const bool byTimer = fetchByTimer_;
    fetchParts_->fetch.SaishinShutoku(true, [this, byTimer, ended](const std::string&) {
        try {
            if (byTimer) noticeNewMessages();
        } catch (...) {
            WriteLog("Error : SaishinShutoku");
        }
        // A dynamic host may have moved during the fetch.
        showConnection();
        // The sent list shows the confirmation dates the fetch collected.
        // Shown again, not clicked: a click clears the status bar, which
        // holds what the fetch said.
        if (selectedTreeNode() == kSent) ShowListMessages();
        if (fetchParts_->fetch.answered()) fetchParts_->flushOutbox(*this);
        tellArchivedByFetch();
        ended();
    });
}

void TFormMain::FetchParts::flushOutbox(TFormMain& w) {
    static const std::string kSentText = jp("送信待ちのメッセージを送信しました : %d 件");
    if (outbox.running() || Outbox(w.store()).Waiting().empty()) return;
    outbox.Flush(w.connection(), [this, &w](const OutboxFlush::Result& r) {
        std::string told;
        if (r.sent > 0) told = FormatCount(kSentText, r.sent);
        if (r.refused > 0) {
            const std::string refused = RefusedText(r.refused, r.lastReason);
            told += (told.empty() ? "" : " | ") + refused;
            // The user has to act on it: told on the desktop too (unless
            // notices are off), whichever window is in front.
            if (w.CkTsuuchi->isChecked())
                notices(w).notify(FromCp932(TrimBytes(RefusedText(r.refused, {}))),
                                  FromCp932(r.lastReason));
        }
        if (r.notJournalled) told += " | " + MasterStore::ChangeNotJournalledText();
        if (told.empty()) return;
        w.store().CountKensuu();
        const int node = w.selectedTreeNode();
        if (node == kRoot || node == kSent || node == kOutbox) w.ShowListMessages();
        w.setStatusText(told);
    });
}

void TFormMain::noticeNewMessages() {
    const std::vector<int>& rows = fetchParts_->fetch.addedRows();
    if (rows.empty() || !CkTsuuchi->isChecked() || isActiveWindow()) return;
    const RecordView newest = store_.at(NewestRow(store_, rows));
    // The sender as the message list shows it, and the subject.
    fetchParts_->notices(*this).notify(
        FromCp932(NewMessagesMessage(int(rows.size()))),
        FromCp932(newest[slot::FromName]) + QLatin1Char('\n') + FromCp932(newest[slot::Title]));
}

void TFormMain::bringToFront() {
    // Restored to the size it had before it was minimized (maximized too).
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TFormMain::SaishinShutoku(bool byButton) {
    fetchParts_->fetch.SaishinShutoku(byButton, [](const std::string&) {});
}

void TFormMain::SetDisplay() {
    fetchParts_->fetch.SetDisplay();
    shownSummary_ = TrimBytes(FolderSummary(store_));
}

}  // namespace vm
