// Fetching from the main window: BtGet and the timer tick run SaishinShutoku,
// which shows its time, its messages and the folder summary here and stores
// received attachments under StartDir.
#include <memory>

#include "TFormMain.h"
#include "attach/AttachmentDownloader.h"
#include "core/Texts.h"
#include "protocol/FetchOperations.h"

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

}  // namespace

// The fetch with its view and downloader, built on the window's client.
struct TFormMain::FetchParts {
    explicit FetchParts(TFormMain& w)
        : view(w),
          downloader(w.client().transport(), w.StartDir()),
          fetch(w.client(), w.hostOps(), w.connection(), w.store()) {
        fetch.setView(&view);
        fetch.setDownloader(
            [this](const std::string& host, const std::string& toUser, const std::string& toNo,
                   const std::string& names,
                   std::string& msg) { downloader.DownloadTenpu(host, toUser, toNo, names, msg); });
        fetch.setMissingDownloader([this](const std::string& host, const std::string& toUser,
                                          const std::string& toNo, const std::string& names,
                                          std::string& msg) {
            downloader.DownloadMissing(host, toUser, toNo, names, msg);
        });
    }
    MainFetchView view;
    AttachmentDownloader downloader;
    FetchOperations fetch;
};

void TFormMain::installFetch() {
    fetchParts_ = std::make_shared<FetchParts>(*this);
    setFetchHandler([this] { BtGetFetch(); });
}

// BtGetClick's own steps; BtGetClick switches the timer on afterwards.
void TFormMain::BtGetFetch() {
    static const std::string kTrace = jp("★BtGetClick");
    WriteLog(kTrace);
    try {
        std::string msg;
        SaishinShutoku(true, msg);
    } catch (...) {
        WriteLog("Error : SaishinShutoku");
    }
    // A dynamic host may have moved during the fetch.
    showConnection();
    // The sent list shows the confirmation dates the fetch collected.
    if (selectedTreeNode() == kSent) TreeVClick();
}

void TFormMain::SaishinShutoku(bool byButton, std::string& msg) {
    fetchParts_->fetch.SaishinShutoku(byButton, msg);
}

void TFormMain::SetDisplay() {
    fetchParts_->fetch.SetDisplay();
}

void TFormMain::setFeedBackCollector(std::function<bool(const Connection&, std::string&)> collect) {
    fetchParts_->fetch.setFeedBackCollector(std::move(collect));
}

}  // namespace vm
