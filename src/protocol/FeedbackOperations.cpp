#include "FeedbackOperations.h"

#include <memory>
#include <string_view>

#include "ServiceAddress.h"
#include "ServiceAnswer.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/MasterTable.h"

namespace vm {
namespace {

// Once SetFeedBack() writes another text into Kakuninbi, the record stops matching here and later
// answers leave it alone.
bool IsUnconfirmedSent(RecordView r) {
    return r[slot::Folder] == texts().folderNames[kSent] && r[slot::Kakuninbi] == texts().midoku;
}

// Each piece of a transcript starts on a line of its own.
void AddPiece(std::string& transcript, const std::string& piece) {
    if (!transcript.empty() && transcript.back() != '\n') transcript += "\r\n";
    transcript += piece;
}

}  // namespace

// Stops at the first unconfirmed sent record of this nickname and site, as one is enough to
// justify a request.
bool CheckMidokuSoushin(const MasterStore& store, const std::string& nickname,
                        const std::string& siteName) {
    WriteLog(".CheckMidokuSoushin");
    for (int row = 0; row < store.MasterCount(); ++row) {
        const RecordView r = store.at(row);
        if (IsUnconfirmedSent(r) && r[slot::FromSite] == siteName &&
            r[slot::FromName] == nickname) {
            WriteLog("Found : " + std::string(r[slot::Title]));
            return true;
        }
    }
    return false;
}

// Reads the answer line by line and matches column 2 against FromDate of the unconfirmed sent
// records; column 3 becomes their Kakuninbi. count starts anew, but rows is only appended to, so
// pass an empty vector to get just this answer's rows.
bool SetFeedBack(const std::string& body, MasterStore& store, int& count, std::vector<int>* rows) {
    WriteLog(".SetFeedBack");
    count = 0;
    const std::string_view all(body);
    TArMastData columns;
    // The service hands a confirmation over once: it goes to the journal.
    std::vector<std::pair<std::string, std::string>> applied;
    for (size_t start = 0; start < all.size();) {
        const size_t lf = all.find('\n', start);
        const size_t end = lf == std::string_view::npos ? all.size() : lf;
        const std::string line = TrimBytes(all.substr(start, end - start));
        // For a last line without a newline, end is the size and start goes one past it, which
        // ends the loop.
        start = end + 1;
        if (line.empty()) continue;
        // Slots 1..4 of the scratch record are the line's columns 1..4.
        SplitRecord(line, columns);
        if (columns[1].compare(0, 3, "SYS") == 0) continue;
        if (columns[4] != "FEEDBACK") continue;
        // There is no break on a match: records that share a FromDate are all updated. One line
        // matching three records gives count 3, three entries in rows and one in applied.
        for (int row = 0; row < store.MasterCount(); ++row) {
            const RecordView r = store.at(row);
            if (!IsUnconfirmedSent(r) || r[slot::FromDate] != columns[2]) continue;
            store.setSlot(row, slot::Kakuninbi, std::string(columns[3]));
            if (applied.empty() || applied.back().first != columns[2])
                applied.emplace_back(columns[2], columns[3]);
            ++count;
            if (rows) rows->push_back(row);
        }
    }
    store.JournalFeedback(applied);
    return count > 0;
}

bool AzukariSend(ServiceClient& client, const std::string& dynamic,
                 std::vector<std::string>& fields, std::string& msg, const std::string& directory) {
    static const std::string kFailed = jp("預かり処理失敗 :");
    const std::string directoryHost = directory.empty() ? client.directoryHost() : directory;
    const std::string url = client.url(directoryHost, kWbMessage);
    fields.push_back("OPTION=AZUKARI");
    fields.push_back("DYNAMIC=" + dynamic);
    msg.clear();
    for (const std::string& line : fields) msg += line + "\r\n";

    HttpPost post;
    post.url = url;
    post.fields = fields;
    // The same rule as every request: an odd directory host is not contacted.
    HttpResult answer;
    if (IsPlainHost(directoryHost)) answer = client.transport().post(post);
    bool accepted = false;
    if (answer.ok) {
        AddPiece(msg, answer.bytes);
        std::string body;
        std::string status;
        accepted = GetResult(answer.bytes, body, status);
        AddPiece(msg, body);
    } else {
        AddPiece(msg, kFailed + url);
    }
    AddPiece(msg, "end AzukariSent");
    return accepted;
}

FeedbackOperations::FeedbackOperations(ServiceClient& client, const Connection& conn,
                                       MasterStore& store)
    : client_(client), conn_(conn), store_(store) {}

bool FeedbackOperations::SendFeedBack(int row, std::string& msg) {
    WriteLog(".SendFeedBack:" + std::to_string(row));
    if (row < 0 || row >= store_.MasterCount()) return false;
    return SendFeedBack(conn_, client_.directoryHost(), TArMastData(store_.at(row)), msg);
}

bool FeedbackOperations::SendFeedBack(const Connection& reader, const std::string& directoryHost,
                                      const TArMastData& rec, std::string& msg) {
    std::vector<std::string> fields = {
        "COMMAND=FEEDBACK",
        "TONAME=" + reader.nickname,
        "TOHOST=" + reader.host,
        "TOUSER=" + reader.sysUser,
        "FROMNAME=" + std::string(rec[slot::FromName]),
        "FROMDATE=" + std::string(rec[slot::FromDate]),
        "FROMUSER=" + std::string(rec[slot::FromUser]),
        "FROMHOST=" + std::string(rec[slot::FromHost]),
    };
    std::string body;
    if (!client_.SendHTTP("FEEDBACK", std::string(rec[slot::FromHost]), fields, body, msg)) {
        const std::string dynamic(rec[slot::Dynamic]);
        WriteLog("Dynamic:" + dynamic);
        if (dynamic.empty()) return false;
        try {
            if (!AzukariSend(client_, dynamic, fields, msg, directoryHost)) {
                WriteLog("False:" + msg);
                return false;
            }
            WriteLog("OK:" + msg);
        } catch (...) {
            WriteLog("Error (AzukariSend)");
        }
    }
    // The service puts the confirmation's own verdict on the answer's second line.
    std::string rest;
    return GetResult(body, rest, msg);
}

bool FeedbackOperations::GetFeedBack(const Connection& account, std::string& msg) {
    bool applied = false;
    collect(RunAtOnce(), account, msg, [&](bool any, std::string text) {
        applied = any;
        msg = std::move(text);
    });
    return applied;
}

void FeedbackOperations::GetFeedBack(const Connection& account, std::string msg,
                                     std::function<void(bool applied, std::string msg)> done) {
    collect(runner_, account, std::move(msg), std::move(done));
}

void FeedbackOperations::collect(const StepRunner& run, const Connection& account, std::string msg,
                                 std::function<void(bool applied, std::string msg)> done) {
    static const std::string kTrace = jp("★.GetFeedBack :");
    static const std::string kNotNeeded = jp(" 不要(FeedBack) :");
    static const std::string kApplied = jp("フィードバック取得完了 :%d 件");
    static const std::string kNone = jp("フィードバック該当無し");
    WriteLog(kTrace + account.nickname + "/" + account.siteName);
    if (!CheckMidokuSoushin(store_, account.nickname, account.siteName)) {
        WriteLog(kNotNeeded + account.nickname);
        done(false, std::move(msg));
        return;
    }
    struct Asked {
        std::vector<std::string> fields;
        std::string body, msg;
        bool ok = false;
    };
    auto asked = std::make_shared<Asked>();
    asked->fields = {
        "COMMAND=GETFEEDBACK",          "FROMNAME=" + account.nickname,
        "FROMSITE=" + account.siteName, "USERPASS=" + account.curPass,
        "FROMHOST=" + account.host,     "FROMUSER=" + account.sysUser,
    };
    asked->msg = std::move(msg);
    ServiceClient& client = client_;
    run(
        [&client, account, asked] {
            asked->ok = client.SendToAccount("GETFEEDBACK", account, asked->fields, asked->body,
                                             asked->msg);
        },
        [this, asked, done = std::move(done)] {
            if (!asked->ok) {
                done(false, asked->msg);
                return;
            }
            // SetFeedBack finds the sent records by their date in the table
            // as it is now.
            int count = 0;
            std::vector<int> rows;
            const bool applied = SetFeedBack(asked->body, store_, count, &rows);
            const std::string text = applied ? FormatCount(kApplied, count) : kNone;
            if (view_) {
                view_->setStatusText(text);
                if (applied) view_->confirmationsApplied(rows);
            }
            done(applied, text);
        });
}

}  // namespace vm
