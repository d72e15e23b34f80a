#pragma once
// Fetching new messages: the GET/GETDEL request with its one retry at a moved
// dynamic host, the evaluation of the answer into new inbox records, and the
// fetch cycle that refreshes the main window.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Connection.h"
#include "ServiceClient.h"
#include "store/MasterStore.h"

namespace vm {

// Downloads the attachments of one new message (host, its ToUser, ToNo and
// Tenpu). `msg` holds the last failure, and is left as it is when nothing failed.
using TenpuDownloader =
    std::function<void(const std::string& host, const std::string& toUser, const std::string& toNo,
                       const std::string& names, std::string& msg)>;

// Collects the read confirmations of the user's sent messages with the
// account values the fetch read; may put its own message into `msg` and the
// status bar.
using FeedBackCollector = std::function<bool(const Connection& account, std::string& msg)>;

// What a fetch shows in the main window.
class FetchView {
  public:
    virtual ~FetchView() = default;
    virtual void setFetchTime(const std::string& stamp) = 0;  // LabelJikoku
    virtual void setStatusText(const std::string& cp932) = 0;
    // Selects the tree node 受信箱 and redraws the list (TreeVClick).
    virtual void showInbox() = 0;
    virtual void setTimer1Enabled(bool on) = 0;
};

// Input: a fetch answer body (taken, and let go once its records are in the
// table), one message per line; only CR LF ends a line,
// a lone CR or LF stays in its column. Each line is trimmed and cut at every
// TAB byte into an empty record; lines whose first column is no integer are
// skipped, and so are deliveries the table already holds (see
// MasterStore::CheckShutokuzumi), those added earlier from the same body
// included. Every new record goes into 受信箱; when its Tenpu is
// set, `download` (if given) fetches its attachments from `host`. A copy the
// table already held before this body (answered again) is neither added nor
// counted, but when its Tenpu is set `downloadMissing` (if given) fetches
// those of its attachments that are not on the disk: a run that ended during
// the downloads kept the message but not all of its files. True when at least
// one record was added; msg tells how many, and `addedRows` (if given) gets
// their row numbers in the order they were added. New copies that a full
// table cannot take are counted in `leftOnSite` (if given) and msg says
// they wait on the site.
bool DispMessages(std::string body, MasterStore& store, const std::string& host,
                  const TenpuDownloader& download, std::string& msg,
                  const TenpuDownloader& downloadMissing = {},
                  std::vector<int>* addedRows = nullptr, int* leftOnSite = nullptr);

// "the table is full; new messages wait on the site" (CP932).
const std::string& TableFullWaitingText();

// "新着メッセージ : %d 件" with the count: the message of a fetch that added
// `count` records.
std::string NewMessagesMessage(int count);

// The status-bar summary of the folders kInbox..kDeleted, and 送信待ち when
// it holds messages, from the store's CountFolders: " 受信箱 : 3 件 既読 : 0 件 ...".
std::string FolderSummary(const MasterStore& store);
// The same from counts already taken.
std::string FolderSummary(const FolderCounts& counts);

class FetchOperations {
  public:
    // All three must outlive this object. `conn` is the window's account
    // state, which a fetch cycle reads when it starts.
    FetchOperations(ServiceClient& client, const Connection& conn, MasterStore& store);

    void setView(FetchView* view) { view_ = view; }
    void setDownloader(TenpuDownloader download) { download_ = std::move(download); }
    // For copies answered again: downloads only the attachments not on the disk.
    void setMissingDownloader(TenpuDownloader download) { downloadMissing_ = std::move(download); }
    // Downloads again the attachments of held messages that are still
    // missing; run once per fetch the service answered.
    void setMissingRetrier(std::function<void(const std::string& host, std::string& msg)> retry) {
        retryMissing_ = std::move(retry);
    }
    // Not set: the fetch goes on without collecting confirmations.
    void setFeedBackCollector(FeedBackCollector collect) { feedBack_ = std::move(collect); }

    // True when at least one record was added. Asks with GET when the
    // messages are to stay on the site, and also when the table is full, its
    // file could not be read or the journal could not be written, so the
    // service keeps what it hands over. A GETDEL is marked in the journal
    // before it goes out and once its answer is there; when the last one is
    // not marked done, a GET first brings its copies onto the disk again.
    // `account` names the member, the host and its dynamic host (see
    // ServiceClient::SendToAccount); attachments come from the host that
    // answered. `done` gets the result and msg once the fetch has ended,
    // after its requests ran through the runner (see setRunner).
    using GetMessageDone = std::function<void(bool added, const std::string& msg)>;
    void GetMessage(const Connection& account, GetMessageDone done);
    // The same with the runner that runs each request at once (the default):
    // it has ended when it returns.
    bool GetMessage(const Connection& account, std::string& msg);

    // One fetch cycle. `byButton`: started through BtGet, so a fetch that
    // added messages shows the inbox. A request that failed or was refused
    // leaves the failure in the status bar and the fetch time at the last
    // check that got an answer. The timer is switched on again however the
    // cycle ends; an exception from the view or a collaborator still reaches
    // the caller.
    // `ended` gets the cycle's message once it is over.
    void SaishinShutoku(bool byButton, std::function<void(const std::string& msg)> ended);
    // The same with the runner that runs each request at once.
    void SaishinShutoku(bool byButton, std::string& msg);

    // How the fetch runs each request: `work` (which touches nothing but the
    // request's own copies) off the caller's thread, then `then` back on it,
    // as JobRunner::run does. The default runs both at once.
    using Runner =
        std::function<void(const std::function<void()>& work, const std::function<void()>& then)>;
    void setRunner(Runner run) { runner_ = std::move(run); }

    // Puts the folder summary into the status bar.
    void SetDisplay();

    // The last fetch's requests got an answer to evaluate (the service is
    // reachable again: the outbox may go).
    bool answered() const { return requestFailure_.empty(); }

    // The rows the last fetch added to the table, in the order they came;
    // empty when it added none.
    const std::vector<int>& addedRows() const { return addedRows_; }

  private:
    // A GetMessage's steps, each the continuation of the request before it.
    struct Run;
    class CycleEnd;
    // One request with its retry at a moved dynamic host (a job); `answered`
    // gets its body, and a request that got none ends the run (failed;
    // requestFailure_ says why).
    void ask(const std::shared_ptr<Run>& run, const std::string& command,
             std::function<void(std::string body)> answered);
    // The GET or GETDEL after the optional GET of an unfinished GETDEL.
    void askAgain(const std::shared_ptr<Run>& run);
    void failed(const std::shared_ptr<Run>& run);
    void finish(Run& run);
    // Evaluates one answer into the table; false when the journal did not
    // take all of it or the table is full.
    bool take(Run& run, std::string body);
    // What the cycle shows once its fetch has ended.
    void showOutcome(bool byButton, const std::string& stamp, const Connection& account, bool added,
                     std::string& msg);
    // Every status text of a run that cannot save starts by saying so.
    void showStatus(const std::string& text);

    ServiceClient& client_;
    const Connection& conn_;
    MasterStore& store_;
    Runner runner_;
    FetchView* view_ = nullptr;
    TenpuDownloader download_;
    TenpuDownloader downloadMissing_;
    std::function<void(const std::string&, std::string&)> retryMissing_;
    FeedBackCollector feedBack_;
    // The last download failure of this fetch, for the status bar.
    std::string downloadTrouble_;
    std::string lastStatus_;  // the last text showStatus was given
    // Why the last request got no answer to evaluate ("接続エラー", the
    // service's refusal); empty when it got one.
    std::string requestFailure_;
    // The host that answered the last ask (or failed it last).
    std::string answeredHost_;
    // A failed request of the last ask went out whole without an answer: a
    // GETDEL may have handed its copies over all the same.
    bool mayHaveBeenTaken_ = false;
    // The last fetch met copies a full table could not take.
    bool leftOnSite_ = false;
    std::vector<int> addedRows_;
};

}  // namespace vm
