#include "FetchOperations.h"

#include <vector>

#include "core/Clock.h"
#include "core/JString.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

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

bool DispMessages(const std::string& body, MasterStore& store, const std::string& host,
                  const TenpuDownloader& download, std::string& msg,
                  const TenpuDownloader& downloadMissing, std::vector<int>* addedRows) {
    WriteLog(".DispMessages :" + LeadingBytes(body, 40));
    const std::string& inbox = texts().folderNames[kInbox];
    // With GETDEL the service has let go of these messages: all of them are
    // on the disk before the first attachment download, which may take long.
    std::vector<int> rows;
    // Rows held before this body whose copy it answers again.
    std::vector<int> heldRows;
    const int firstNew = store.MasterCount();
    std::vector<bool> heldSeen(static_cast<size_t>(firstNew));
    TArMastData rec;
    size_t start = 0;
    while (start < body.size()) {
        // Only CR LF ends a line; a lone CR or LF belongs to its column.
        size_t end = body.find("\r\n", start);
        if (end == std::string::npos) end = body.size();
        const std::string line = TrimBytes(std::string_view(body).substr(start, end - start));
        start = end + 2;
        if (!SplitRecord(line, rec)) continue;
        if (store.CheckShutokuzumi(rec)) {
            const int held = store.HeldRow(rec);
            // A copy answered twice in one body looks for its files once.
            if (held >= 0 && held < firstNew && !heldSeen[held]) {
                heldSeen[held] = true;
                heldRows.push_back(held);
            }
            continue;
        }
        rec.set(slot::Folder, inbox);
        std::string refusal;
        if (!store.AddMaster(rec, &refusal)) {
            // The table is full: no later line can be stored either.
            WriteLog(refusal);
            break;
        }
        rows.push_back(store.MasterCount() - 1);
    }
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
    if (added == 0) {
        msg = NoNewMessageText();
        return false;
    }
    msg = NewMessagesMessage(added);
    return true;
}

std::string NewMessagesMessage(int count) {
    return FormatCount(NewMessagesText(), count);
}

std::string FolderSummary(const MasterStore& store) {
    const FolderCounts counts = store.CountFolders();
    const Texts& t = texts();
    std::string summary;
    for (int i = kInbox; i < kFolderCount; ++i)
        summary += " " + t.folderNames[i] + " : " + FormatCount(t.kensuu, counts[i]);
    return summary;
}

FetchOperations::FetchOperations(ServiceClient& client, HostOperations& hosts, Connection& conn,
                                 MasterStore& store)
    : client_(client), hosts_(hosts), conn_(conn), store_(store) {}

bool FetchOperations::GetMessage(const std::string& nickname, const std::string& siteName,
                                 const std::string& password, const std::string& host,
                                 const std::string& dynamic, const std::string& sysUser,
                                 std::string& msg) {
    WriteLog(".GetMessage :" + siteName);
    // A full table cannot store what arrives, and a table whose file could not
    // be read is never saved: asking the service to delete what it hands over
    // would lose it, so both always leave the messages on the site.
    const bool tableFull = store_.MasterCount() >= MasterStore::kMaxRecords;
    if (tableFull && !conn_.nokosu) WriteLog("GET (table full)");
    if (store_.readFailed()) WriteLog(StoreUnreadableText());
    const bool keep = conn_.nokosu || tableFull || store_.readFailed();
    const std::string command = keep ? "GET" : "GETDEL";
    const std::vector<std::string> fields = {
        "COMMAND=" + command,   "TOSITE=" + siteName, "TOUSER=" + sysUser,   "TONAME=" + nickname,
        "USERPASS=" + password, "FROMHOST=" + host,   "FROMUSER=" + sysUser,
    };
    std::string body;
    requestFailure_.clear();
    addedRows_.clear();
    if (!client_.SendHTTP(command, host, fields, body, msg)) {
        requestFailure_ = msg;
        if (dynamic.empty()) return false;
        WriteLog("DynamicHost : " + dynamic);
        std::string newHost = host;
        if (hosts_.GetDynamicHost(dynamic, newHost, msg)) {
            // The field list goes out unchanged: FROMHOST still names the old host.
            if (!client_.SendHTTP(command, newHost, fields, body, msg)) {
                requestFailure_ = msg;
                return false;
            }
            requestFailure_.clear();
        }
    }
    const bool added =
        DispMessages(body, store_, conn_.host, download_, msg, downloadMissing_, &addedRows_);
    WriteLog(msg);
    return added;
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
    if (feedBack_) feedBack_(account, msg);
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
}

void FetchOperations::SetDisplay() {
    WriteLog("SetDisplay");
    showStatus(FolderSummary(store_));
}

void FetchOperations::showStatus(const std::string& text) {
    if (!view_) return;
    if (store_.readFailed())
        view_->setStatusText(StoreUnreadableText() + " | " + TrimBytes(text));
    else
        view_->setStatusText(text);
}

}  // namespace vm
