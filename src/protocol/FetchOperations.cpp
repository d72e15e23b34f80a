#include "FetchOperations.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
    for (int i = kInbox; i < kFolderCount; ++i)
        summary += " " + t.folderNames[i] + " : " + FormatCount(t.kensuu, counts[i]);
    return summary;
}

FetchOperations::FetchOperations(ServiceClient& client, HostOperations& hosts, Connection& conn,
                                 MasterStore& store)
    : client_(client), hosts_(hosts), conn_(conn), store_(store) {}

bool FetchOperations::ask(const std::string& command, const std::string& host,
                          const std::string& dynamic, const std::vector<std::string>& fields,
                          std::string& body, std::string& msg) {
    requestFailure_.clear();
    mayHaveBeenTaken_ = false;
    if (client_.SendHTTP(command, host, fields, body, msg)) return true;
    requestFailure_ = msg;
    mayHaveBeenTaken_ = client_.outcomeUnknown();
    // A stop is the user's: no other host is asked.
    if (dynamic.empty() || msg == texts().tsuushinChuushi) return false;
    WriteLog("DynamicHost : " + dynamic);
    std::string newHost = host;
    if (!hosts_.GetDynamicHost(dynamic, newHost, msg)) {
        // The first answer failed: its body holds no copies to take, and a
        // refusal's body must not be read as if it did.
        msg = requestFailure_;
        return false;
    }
    // The field list goes out unchanged: FROMHOST still names the old host.
    if (!client_.SendHTTP(command, newHost, fields, body, msg)) {
        requestFailure_ = msg;
        mayHaveBeenTaken_ = mayHaveBeenTaken_ || client_.outcomeUnknown();
        return false;
    }
    requestFailure_.clear();
    return true;
}

bool FetchOperations::GetMessage(const std::string& nickname, const std::string& siteName,
                                 const std::string& password, const std::string& host,
                                 const std::string& dynamic, const std::string& sysUser,
                                 std::string& msg) {
    WriteLog(".GetMessage :" + siteName);
    addedRows_.clear();
    // A full table cannot store what arrives, and a table whose file could not
    // be read is never saved: asking the service to delete what it hands over
    // would lose it, so both always leave the messages on the site. So does a
    // journal that cannot be written: what arrives would be on no disk.
    const bool tableFull = store_.MasterCount() >= MasterStore::kMaxRecords;
    if (tableFull && !conn_.nokosu) WriteLog("GET (table full)");
    if (store_.readFailed()) WriteLog(StoreUnreadableText());
    if (store_.journalFailed()) WriteLog(JournalFailedText());
    bool keep = conn_.nokosu || tableFull || store_.readFailed() || store_.journalFailed();
    const auto fields = [&](const std::string& command) {
        return std::vector<std::string>{
            "COMMAND=" + command,  "TOSITE=" + siteName,   "TOUSER=" + sysUser,
            "TONAME=" + nickname,  "USERPASS=" + password, "FROMHOST=" + host,
            "FROMUSER=" + sysUser,
        };
    };
    int added = 0;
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
    const TenpuDownloader download = noting(download_), downloadMissing = noting(downloadMissing_);
    // Evaluates one answer; false when the journal did not take all of it.
    const auto take = [&](std::string&& body) {
        std::vector<int> rows;
        int left = 0;
        DispMessages(std::move(body), store_, conn_.host, download, msg, downloadMissing, &rows,
                     &left);
        WriteLog(msg);
        if (left > 0) leftOnSite_ = true;
        added += static_cast<int>(rows.size());
        addedRows_.insert(addedRows_.end(), rows.begin(), rows.end());
        // An answer that never came whole may have been handed over all the same.
        return requestFailure_.empty() && !store_.journalFailed() &&
               store_.MasterCount() < MasterStore::kMaxRecords;
    };
    std::string body;
    if (!keep && store_.fetchUnfinished()) {
        // The service takes what a GETDEL handed over at the next GETDEL,
        // and the last one's answer may be missing from the journal. A GET
        // takes nothing and answers those copies again: they go onto the disk
        // before a GETDEL lets them go.
        WriteLog("GET (the last GETDEL unfinished)");
        if (!ask("GET", host, dynamic, fields("GET"), body, msg)) return false;
        keep = !take(std::move(body)) || !store_.JournalFetchHeld();
        body.clear();
    }
    if (!keep && !store_.JournalFetchAsked()) keep = true;
    const std::string command = keep ? "GET" : "GETDEL";
    if (!ask(command, host, dynamic, fields(command), body, msg)) {
        // A GETDEL the service refused, or one that never went out whole,
        // handed nothing over: the next fetch need not ask again with GET.
        if (command == "GETDEL" && !mayHaveBeenTaken_) store_.JournalFetchHeld();
        if (added > 0) msg = NewMessagesMessage(added);
        return added > 0;
    }
    if (take(std::move(body)) && command == "GETDEL") store_.JournalFetchHeld();
    if (retryMissing_ && requestFailure_.empty()) {
        std::string retryMsg;
        retryMissing_(conn_.host, retryMsg);
        if (!retryMsg.empty()) {
            WriteLog(retryMsg);
            downloadTrouble_ = retryMsg;
        }
    }
    if (added > 0) msg = NewMessagesMessage(added);
    return added > 0;
}

void FetchOperations::SaishinShutoku(bool byButton, std::string& msg) {
    TimerRestarter restartTimer(view_);
    WriteLog("SaishinShutoku");
    const std::string stamp = NowStamp();
    const Connection account = conn_;
    const bool added = GetMessage(account.nickname, account.siteName, account.curPass, account.host,
                                  account.dynamic, account.sysUser, msg);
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
