#include "FetchOperations.h"

#include <array>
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
                  const TenpuDownloader& download, std::string& msg) {
    WriteLog(".DispMessages :" + LeadingBytes(body, 40));
    const std::string& inbox = texts().folderNames[1];
    int added = 0;
    TArMastData rec;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        const std::string line = TrimBytes(std::string_view(body).substr(start, end - start));
        start = end + 1;
        if (!SplitRecord(line, rec)) continue;
        if (store.CheckShutokuzumi(rec)) continue;
        rec[slot::Folder] = inbox;
        std::string refusal;
        if (!store.AddMaster(rec, &refusal)) {
            // The table is full: no later line can be stored either.
            WriteLog(refusal);
            break;
        }
        ++added;
        if (!rec[slot::Tenpu].empty() && download) {
            std::string downloadMsg;
            download(host, rec[slot::ToUser], rec[slot::ToNo], rec[slot::Tenpu], downloadMsg);
            if (!downloadMsg.empty()) WriteLog(downloadMsg);
        }
    }
    if (added == 0) {
        msg = NoNewMessageText();
        return false;
    }
    msg = FormatCount(NewMessagesText(), added);
    return true;
}

std::string FolderSummary(const MasterStore& store) {
    std::array<int, 7> counts{};
    for (int row = 0; row < store.MasterCount(); ++row) {
        try {
            ++counts[FolderIndex(store.at(row)[slot::Folder])];
        } catch (...) {
            WriteLog("ERROR : " + std::to_string(row));
        }
    }
    const Texts& t = texts();
    std::string summary;
    for (size_t i = 1; i < counts.size(); ++i)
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
    // A full table cannot store what arrives: asking the service to delete it
    // would lose it, so a full table always leaves the messages on the site.
    const bool tableFull = store_.MasterCount() >= MasterStore::kMaxRecords;
    if (tableFull && !conn_.nokosu) WriteLog("GET (table full)");
    const std::string command = (conn_.nokosu || tableFull) ? "GET" : "GETDEL";
    const std::vector<std::string> fields = {
        "COMMAND=" + command,   "TOSITE=" + siteName, "TOUSER=" + sysUser,   "TONAME=" + nickname,
        "USERPASS=" + password, "FROMHOST=" + host,   "FROMUSER=" + sysUser,
    };
    std::string body;
    if (!client_.SendHTTP(command, host, fields, body, msg)) {
        if (dynamic.empty()) return false;
        WriteLog("DynamicHost : " + dynamic);
        std::string newHost = host;
        if (hosts_.GetDynamicHost(dynamic, newHost, msg)) {
            // The field list goes out unchanged: FROMHOST still names the old host.
            if (!client_.SendHTTP(command, newHost, fields, body, msg)) return false;
        }
    }
    const bool added = DispMessages(body, store_, conn_.host, download_, msg);
    WriteLog(msg);
    return added;
}

void FetchOperations::SaishinShutoku(bool byButton, std::string& msg) {
    TimerRestarter restartTimer(view_);
    WriteLog("SaishinShutoku");
    if (view_) view_->setFetchTime(NowStamp());
    const Connection account = conn_;
    const bool added = GetMessage(account.nickname, account.siteName, account.curPass, account.host,
                                  account.dynamic, account.sysUser, msg);
    if (added && view_) view_->setStatusText(msg);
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
    } else if (view_) {
        view_->setStatusText(NothingFetchedText());
    }
}

void FetchOperations::SetDisplay() {
    WriteLog("SetDisplay");
    const std::string summary = FolderSummary(store_);
    if (view_) view_->setStatusText(summary);
}

}  // namespace vm
