#include "FetchOperations.h"

#include <memory>
#include <vector>

#include "core/Clock.h"
#include "core/JString.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/MasterTable.h"

namespace vm {
namespace {

const std::string& NothingFetchedText() {
    static const std::string s = jp("新着メッセージ無し");
    return s;
}
// Shown before every status text of a run whose Master.dat could not be read.
const std::string& StoreUnreadableText() {
    static const std::string s =
        jp("Master.dat を読み込めなかったため保存しません。新着はサイトに残します");
    return s;
}

// Shown before every status text of a run whose journal could not be written.
const std::string& JournalFailedText() {
    static const std::string s =
        jp("受信記録 Master.journal に書き込めません "
           "(ディスクの空きを確認してください)。新着はサイトに残します");
    return s;
}

// Switches the timer on when the fetch ends, however it ends.
class TimerRestarter {
  public:
    explicit TimerRestarter(FetchView* view) : view_(view) {}
    ~TimerRestarter() {
        if (!view_) return;
        try {
            view_->setTimer1Enabled(true);
        } catch (...) {
            WriteLog("ERROR : Timer1");
        }
    }
    TimerRestarter(const TimerRestarter&) = delete;
    TimerRestarter& operator=(const TimerRestarter&) = delete;

  private:
    FetchView* view_;
};

}  // namespace

// Ends a fetch cycle once: when it has shown its outcome, or, should a step
// throw, when the last of its steps lets go of it (the timer goes on again
// and the caller hears the cycle is over either way).
class FetchOperations::CycleEnd {
  public:
    CycleEnd(FetchView* view, std::function<void(const std::string&)> ended)
        : view_(view), ended_(std::move(ended)) {}
    ~CycleEnd() {
        if (done_) return;
        TimerRestarter restartTimer(view_);
        try {
            finish({});
        } catch (...) {
            WriteLog("ERROR : SaishinShutoku");
        }
    }
    CycleEnd(const CycleEnd&) = delete;
    CycleEnd& operator=(const CycleEnd&) = delete;

    void finish(const std::string& msg) {
        done_ = true;
        if (ended_) ended_(msg);
    }

  private:
    FetchView* view_;
    std::function<void(const std::string&)> ended_;
    bool done_ = false;
};

FetchOperations::FetchOperations(ServiceClient& client, const Connection& conn, MasterStore& store)
    : client_(client), conn_(conn), store_(store), runner_(RunAtOnce()) {}

void FetchOperations::setFeedBackCollector(FeedBackCollector collect) {
    if (!collect) {
        feedBack_ = {};
        return;
    }
    feedBack_ = [collect = std::move(collect)](const Connection& account, std::string msg,
                                               const FeedBackDone& done) {
        collect(account, msg);
        done(std::move(msg));
    };
}

// One GetMessage from its first request to its end.
struct FetchOperations::Run {
    Connection account;
    bool keep = false;
    std::string command;
    std::string msg;
    int added = 0;
    // What DispMessages names for download: fetched once every answer of
    // the run is in the table, as a job of their own.
    struct Files {
        bool onlyMissing;
        std::string host, toUser, toNo, names;
    };
    std::vector<Files> files;
    TenpuDownloader download, downloadMissing;
    // The last ask was answered: the missing attachments are tried again.
    bool retryMissing = false;
    GetMessageDone done;

    std::vector<std::string> fields(const std::string& word) const {
        return {
            "COMMAND=" + word,
            "TOSITE=" + account.siteName,
            "TOUSER=" + account.sysUser,
            "TONAME=" + account.nickname,
            "USERPASS=" + account.curPass,
            "FROMHOST=" + account.host,
            "FROMUSER=" + account.sysUser,
        };
    }
};

void FetchOperations::ask(const std::shared_ptr<Run>& run, const std::string& command,
                          std::function<void(std::string body)> answered) {
    struct Asked {
        std::vector<std::string> fields;
        std::string body, msg;
        AccountReply reply;
        bool ok = false;
    };
    auto asked = std::make_shared<Asked>();
    asked->fields = run->fields(command);
    ServiceClient& client = client_;
    runner_(
        [&client, run, command, asked] {
            asked->ok = client.SendToAccount(command, run->account, asked->fields, asked->body,
                                             asked->msg, &asked->reply);
        },
        [this, run, asked, answered = std::move(answered)] {
            answeredHost_ = asked->reply.host;
            // An answer that never came whole may have been handed over all the same.
            mayHaveBeenTaken_ = asked->reply.outcomeUnknown;
            run->msg = asked->msg;
            requestFailure_ = asked->ok ? std::string() : asked->msg;
            if (asked->ok)
                answered(std::move(asked->body));
            else
                failed(run);
        });
}

bool FetchOperations::take(Run& run, std::string body) {
    std::vector<int> rows;
    int left = 0;
    DispMessages(std::move(body), store_, answeredHost_, run.download, run.msg, run.downloadMissing,
                 &rows, &left);
    WriteLog(run.msg);
    if (left > 0) leftOnSite_ = true;
    run.added += static_cast<int>(rows.size());
    addedRows_.insert(addedRows_.end(), rows.begin(), rows.end());
    return !store_.journalFailed() && store_.MasterCount() < MasterStore::kMaxRecords;
}

bool FetchOperations::GetMessage(const Connection& account, std::string& msg) {
    bool added = false;
    GetMessage(account, [&](bool any, const std::string& text) {
        added = any;
        msg = text;
    });
    return added;
}

void FetchOperations::GetMessage(const Connection& account, GetMessageDone done) {
    WriteLog(".GetMessage :" + account.siteName);
    addedRows_.clear();
    auto run = std::make_shared<Run>();
    run->account = account;
    run->done = std::move(done);
    // A full table cannot store what arrives, and a table whose file could not
    // be read is never saved: asking the service to delete what it hands over
    // would lose it, so both always leave the messages on the site. So does a
    // journal that cannot be written: what arrives would be on no disk.
    const bool tableFull = store_.MasterCount() >= MasterStore::kMaxRecords;
    if (tableFull && !conn_.nokosu) WriteLog("GET (table full)");
    if (store_.readFailed()) WriteLog(StoreUnreadableText());
    if (store_.journalFailed()) WriteLog(JournalFailedText());
    run->keep = conn_.nokosu || tableFull || store_.readFailed() || store_.journalFailed();
    downloadTrouble_.clear();
    leftOnSite_ = false;
    // The answer's records only name their files; the downloads come later.
    Run* const r = run.get();
    const auto noting = [r](const TenpuDownloader& with, bool onlyMissing) -> TenpuDownloader {
        if (!with) return {};
        return [r, onlyMissing](const std::string& h, const std::string& u, const std::string& n,
                                const std::string& names, std::string&) {
            r->files.push_back({onlyMissing, h, u, n, names});
        };
    };
    run->download = noting(download_, false);
    run->downloadMissing = noting(downloadMissing_, true);
    if (!run->keep && store_.fetchUnfinished()) {
        // The service takes what a GETDEL handed over at the next GETDEL,
        // and the last one's answer may be missing from the journal. A GET
        // takes nothing and answers those copies again: they go onto the disk
        // before a GETDEL lets them go.
        WriteLog("GET (the last GETDEL unfinished)");
        run->command = "GET";
        ask(run, "GET", [this, run](std::string body) {
            run->keep = !take(*run, std::move(body)) || !store_.JournalFetchHeld();
            // The GETDEL lets go of the copies this GET answered again: their
            // files come first, so a kill meanwhile leaves them to the next start.
            fetchFiles(run, [this, run] { askAgain(run); });
        });
        return;
    }
    askAgain(run);
}

void FetchOperations::askAgain(const std::shared_ptr<Run>& run) {
    if (!run->keep && !store_.JournalFetchAsked()) run->keep = true;
    run->command = run->keep ? "GET" : "GETDEL";
    ask(run, run->command, [this, run](std::string body) {
        if (take(*run, std::move(body)) && run->command == "GETDEL") store_.JournalFetchHeld();
        run->retryMissing = true;
        finish(run);
    });
}

void FetchOperations::failed(const std::shared_ptr<Run>& run) {
    // A GETDEL the service refused, or one that never went out whole,
    // handed nothing over: the next fetch need not ask again with GET.
    if (run->command == "GETDEL" && !mayHaveBeenTaken_) store_.JournalFetchHeld();
    finish(run);
}

void FetchOperations::finish(const std::shared_ptr<Run>& run) {
    fetchFiles(run, [this, run] { end(*run); });
}

void FetchOperations::fetchFiles(const std::shared_ptr<Run>& run, std::function<void()> then) {
    if (run->files.empty() && !(run->retryMissing && retryMissing_)) {
        then();
        return;
    }
    // Every message is on the disk already; the files may take long. The
    // job is handed copies of what it downloads and the downloaders, and
    // tells the last failure back.
    struct Fetched {
        std::vector<Run::Files> files;
        std::string host, trouble;
        bool retry = false;
    };
    auto job = std::make_shared<Fetched>();
    job->files = std::move(run->files);
    run->files.clear();
    job->host = answeredHost_;
    job->retry = run->retryMissing && retryMissing_;
    runner_(
        [job, download = download_, missing = downloadMissing_, retry = retryMissing_] {
            for (const Run::Files& f : job->files) {
                std::string m;
                (f.onlyMissing ? missing : download)(f.host, f.toUser, f.toNo, f.names, m);
                if (!m.empty()) {
                    WriteLog(m);
                    job->trouble = m;
                }
            }
            if (!job->retry) return;
            std::string m;
            retry(job->host, m);
            if (!m.empty()) {
                WriteLog(m);
                job->trouble = m;
            }
        },
        [this, job, then = std::move(then)] {
            if (!job->trouble.empty()) downloadTrouble_ = job->trouble;
            then();
        });
}

void FetchOperations::end(Run& run) {
    if (run.added > 0) run.msg = NewMessagesMessage(run.added);
    if (run.done) run.done(run.added > 0, run.msg);
}

void FetchOperations::SaishinShutoku(bool byButton, std::string& msg) {
    SaishinShutoku(byButton, [&msg](const std::string& text) { msg = text; });
}

void FetchOperations::SaishinShutoku(bool byButton, std::function<void(const std::string&)> ended) {
    WriteLog("SaishinShutoku");
    const std::string stamp = NowStamp();
    const Connection account = conn_;
    auto end = std::make_shared<CycleEnd>(view_, std::move(ended));
    GetMessage(account, [this, byButton, stamp, account, end](bool added, const std::string& text) {
        const std::string failure = requestFailure_;
        const auto shown = [this, byButton, added, failure, end](std::string msg) {
            {
                TimerRestarter restartTimer(view_);
                showOutcome(byButton, added, failure, msg);
            }
            end->finish(msg);
        };
        // A failed check is no check: 最終チェック時刻 keeps the last one answered.
        if (failure.empty() && view_) view_->setFetchTime(stamp);
        if (added) showStatus(text);
        // After a stop the user wants no more requests of this fetch. Should
        // the collection throw, the cycle's end switches the timer on.
        if (feedBack_ && failure != texts().tsuushinChuushi)
            feedBack_(account, text, shown);
        else
            shown(text);
    });
}

void FetchOperations::showOutcome(bool byButton, bool added, const std::string& failure,
                                  std::string& msg) {
    WriteLog(msg);
    if (added) {
        try {
            if (byButton && view_) view_->showInbox();
            store_.CountKensuu();
            SetDisplay();
        } catch (...) {
            WriteLog("ERROR : SaishinShutoku");
        }
    } else {
        // "No new mail" only when the service answered; otherwise say why not.
        showStatus(failure.empty() ? NothingFetchedText() : failure);
    }
    // Whatever else was said: letters wait on the site for room in the table.
    if (leftOnSite_)
        showStatus(added ? TrimBytes(lastStatus_) + " | " + TableFullWaitingText()
                         : TableFullWaitingText());
    // An attachment that could not be had is told, after what the fetch brought.
    if (!downloadTrouble_.empty() && view_)
        showStatus(TrimBytes(lastStatus_) + " | " + downloadTrouble_);
}

void FetchOperations::SetDisplay() {
    WriteLog("SetDisplay");
    showStatus(FolderSummary(store_));
}

void FetchOperations::showStatus(const std::string& text) {
    if (!view_) return;
    lastStatus_ = text;
    if (store_.readFailed())
        view_->setStatusText(StoreUnreadableText() + " | " + TrimBytes(text));
    else if (store_.journalFailed())
        view_->setStatusText(JournalFailedText() + " | " + TrimBytes(text));
    else
        view_->setStatusText(text);
}

}  // namespace vm
