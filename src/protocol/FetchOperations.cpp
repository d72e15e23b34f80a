#include "FetchOperations.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

const std::string& NewMessagesText() {
    static const std::string s = jp("新着メッセージ : %d 件");
    return s;
}
const std::string& NoNewMessageText() {
    static const std::string s = jp("新着メッセージなし");
    return s;
}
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

// Hands the whole pages of [from, to) back to the kernel: bytes of a buffer
// that are done with and never read again (they would read as zeros), so a
// large answer and the records cut from it are not both held whole. A
// kernel that cannot keeps them.
void HandBack(const char* from, const char* to) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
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

const std::string& TableFullWaitingText() {
    static const std::string s = texts().tableFull + jp("。新着メッセージはサイトに残してあります "
                                                        "(古いメッセージを整理してください)");
    return s;
}

bool DispMessages(std::string body, MasterStore& store, const std::string& host,
                  const TenpuDownloader& download, std::string& msg,
                  const TenpuDownloader& downloadMissing, std::vector<int>* addedRows,
                  int* leftOnSite) {
    WriteLog(".DispMessages :" + LeadingBytes(body, 40));
    // A full table takes old records into the archive first (the rows are
    // numbered anew then, so before any row is noted here); each line may be
    // a message.
    size_t lines = 1;
    for (size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at + 2))
        ++lines;
    store.MakeRoomFor(static_cast<int>(std::min<size_t>(lines, MasterStore::kMaxRecords)));
    const std::string& inbox = texts().folderNames[kInbox];
    // With GETDEL the service has let go of these messages: all of them are
    // on the disk before the first attachment download, which may take long.
    std::vector<int> rows;
    // Rows held before this body whose copy it answers again.
    std::vector<int> heldRows;
    const int firstNew = store.MasterCount();
    std::vector<bool> heldSeen(static_cast<size_t>(firstNew));
    // Each record is read where it lies in the body and copied once, into
    // the table, whose room for them is taken at once.
    RecordBytes lineBytes;
    SlotSpans spans{};
    const RecordView rec(lineBytes, spans);
    int left = 0;
    store.reserveRoom(body.size());
    size_t start = 0;
    // The body's bytes already cut are handed back as the cutting goes
    // (HandBack): the table takes their copy meanwhile. Up to here they were.
    constexpr size_t kHandBackStep = size_t(1) << 20;
    size_t handedBack = 0;
    while (start < body.size()) {
        if (start - handedBack >= kHandBackStep) {
            HandBack(body.data() + handedBack, body.data() + start);
            handedBack = start;
        }
        // Only CR LF ends a line; a lone CR or LF belongs to its column.
        size_t end = body.find("\r\n", start);
        if (end == std::string::npos) end = body.size();
        const std::string_view line =
            TrimmedView(std::string_view(body).substr(start, end - start));
        start = end + 2;
        if (!CutRecordColumns(line, spans)) continue;
        // Columns come escaped as in Master.dat: undone here, in place in
        // the body (the text is never longer), so each slot holds its text.
        if (line.find('\x0C') != std::string_view::npos) {
            char* const at = body.data() + (line.data() - body.data());
            for (int i = slot::First; i <= slot::Last; ++i) {
                SlotSpan& s = spans[size_t(i)];
                if (s.len != 0 && std::memchr(at + s.off, 0x0C, s.len))
                    s.len = static_cast<std::uint32_t>(
                        UnescapeFieldInto(at + s.off, at + s.off, s.len));
            }
        }
        lineBytes.loaded = LoadedBytes::Viewing(line);
        lineBytes.added.clear();
        if (store.CheckShutokuzumi(rec)) {
            const int held = store.HeldRow(rec);
            // A copy answered twice in one body looks for its files once.
            if (held >= 0 && held < firstNew && !heldSeen[held]) {
                heldSeen[held] = true;
                heldRows.push_back(held);
            }
            continue;
        }
        if (left > 0) {
            ++left;  // the table is full: no later copy can be stored either
            continue;
        }
        spans[slot::Folder] = lineBytes.add(inbox);
        std::string refusal;
        if (!store.AddMaster(rec, &refusal)) {
            WriteLog(refusal);
            left = 1;
            continue;
        }
        rows.push_back(store.MasterCount() - 1);
    }
    // The records are in the table: the rest of the body is let go before
    // they are written to the journal.
    std::string().swap(body);
    store.JournalRows(rows);
    const auto fetchFiles = [&](const std::vector<int>& of, const TenpuDownloader& with) {
        for (int row : of) {
            const RecordView r = store.at(row);
            if (r[slot::Tenpu].empty() || !with) continue;
            std::string downloadMsg;
            with(host, std::string(r[slot::ToUser]), std::string(r[slot::ToNo]),
                 std::string(r[slot::Tenpu]), downloadMsg);
            if (!downloadMsg.empty()) WriteLog(downloadMsg);
        }
    };
    fetchFiles(rows, download);
    fetchFiles(heldRows, downloadMissing);
    const int added = static_cast<int>(rows.size());
    if (addedRows) *addedRows = std::move(rows);
    if (leftOnSite) *leftOnSite = left;
    msg = added == 0 ? NoNewMessageText() : NewMessagesMessage(added);
    if (left > 0) msg = added == 0 ? TableFullWaitingText() : msg + " | " + TableFullWaitingText();
    return added > 0;
}

std::string NewMessagesMessage(int count) {
    return FormatCount(NewMessagesText(), count);
}

std::string FolderSummary(const MasterStore& store) {
    return FolderSummary(store.CountFolders());
}

std::string FolderSummary(const FolderCounts& counts) {
    const Texts& t = texts();
    std::string summary;
    for (int i = kInbox; i < kFolderCount; ++i) {
        // An empty outbox is no news; one that holds messages is.
        if (i == kOutbox && counts[i] == 0) continue;
        summary += " " + t.folderNames[i] + " : " + FormatCount(t.kensuu, counts[i]);
    }
    return summary;
}

FetchOperations::FetchOperations(ServiceClient& client, const Connection& conn, MasterStore& store)
    : client_(client),
      conn_(conn),
      store_(store),
      runner_([](const std::function<void()>& work, const std::function<void()>& then) {
          work();
          then();
      }) {}

// One GetMessage from its first request to its end.
struct FetchOperations::Run {
    Connection account;
    bool keep = false;
    std::string command;
    std::string msg;
    int added = 0;
    TenpuDownloader download, downloadMissing;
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
    // Each download's failure is told at the end of the fetch.
    const auto noting = [this](const TenpuDownloader& with) -> TenpuDownloader {
        if (!with) return {};
        return [this, &with](const std::string& h, const std::string& u, const std::string& n,
                             const std::string& names, std::string& m) {
            with(h, u, n, names, m);
            if (!m.empty()) downloadTrouble_ = m;
        };
    };
    run->download = noting(download_);
    run->downloadMissing = noting(downloadMissing_);
    if (!run->keep && store_.fetchUnfinished()) {
        // The service takes what a GETDEL handed over at the next GETDEL,
        // and the last one's answer may be missing from the journal. A GET
        // takes nothing and answers those copies again: they go onto the disk
        // before a GETDEL lets them go.
        WriteLog("GET (the last GETDEL unfinished)");
        run->command = "GET";
        ask(run, "GET", [this, run](std::string body) {
            run->keep = !take(*run, std::move(body)) || !store_.JournalFetchHeld();
            askAgain(run);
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
        if (retryMissing_) {
            std::string retryMsg;
            retryMissing_(answeredHost_, retryMsg);
            if (!retryMsg.empty()) {
                WriteLog(retryMsg);
                downloadTrouble_ = retryMsg;
            }
        }
        finish(*run);
    });
}

void FetchOperations::failed(const std::shared_ptr<Run>& run) {
    // A GETDEL the service refused, or one that never went out whole,
    // handed nothing over: the next fetch need not ask again with GET.
    if (run->command == "GETDEL" && !mayHaveBeenTaken_) store_.JournalFetchHeld();
    finish(*run);
}

void FetchOperations::finish(Run& run) {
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
        std::string msg = text;
        {
            TimerRestarter restartTimer(view_);
            showOutcome(byButton, stamp, account, added, msg);
        }
        end->finish(msg);
    });
}

void FetchOperations::showOutcome(bool byButton, const std::string& stamp,
                                  const Connection& account, bool added, std::string& msg) {
    // A failed check is no check: 最終チェック時刻 keeps the last one answered.
    const std::string failure = requestFailure_;
    if (failure.empty() && view_) view_->setFetchTime(stamp);
    if (added) showStatus(msg);
    // After a stop the user wants no more requests of this fetch.
    if (feedBack_ && failure != texts().tsuushinChuushi) feedBack_(account, msg);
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
