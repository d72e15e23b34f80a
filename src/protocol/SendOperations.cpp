/*
 * Turns the compose window's fields into a message record and sends such a record as one SENDWIN
 * request. CheckSoushin normalises the recipients and builds the record with its joined list;
 * SoushinJikkou then writes both out through SetStrList and hands them to the client. The outcome
 * is left in the object's last-request fields, which the next send overwrites, so they must be
 * read before it.
 */
#include "SendOperations.h"

#include <stdexcept>

#include "Recipients.h"
#include "ServiceAnswer.h"
#include "core/Clock.h"
#include "core/JString.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/MasterLine.h"
#include "store/MasterTable.h"

namespace vm {

namespace {

TArMastData MessageRecord(const NewMessage& in, const std::string& mode,
                          const std::string& nickname, const std::string& siteName, int row,
                          const std::string& recipients, const std::string& toList) {
    const Texts& t = texts();
    const std::string now = NowStamp();
    TArMastData rec{};
    rec.set(slot::RecNo, FormatRecNo(row));
    rec.set(slot::ToName, recipients);
    rec.set(slot::Title, in.title);
    rec.set(slot::Honbun, in.honbun);
    rec.set(slot::FromDate, now);
    rec.set(slot::FromName, nickname);
    rec.set(slot::Kakuninbi, t.midoku);
    // Only a record for the sent folder gets a real stamp here; SetStrList later passes this field
    // on as FROMDATE, by which the service recognises a repeat.
    rec.set(slot::Soushinbi, mode == t.folderNames[kSent] ? now : t.misoushin);
    rec.set(slot::FromSite, siteName);
    rec.set(slot::Folder, mode);
    rec.set(slot::ToList, toList);
    rec.set(slot::Kankei, in.kankei);
    rec.set(slot::Shubetsu, in.shubetsu);
    return rec;
}

}  // namespace

// Unlike CheckSoushin this neither splits the recipients, fills in an empty title nor tests the
// record's length.
TArMastData KeptDraft(const NewMessage& in, const std::string& nickname,
                      const std::string& siteName, int row) {
    return MessageRecord(in, texts().folderNames[kDraft], nickname, siteName, row, in.atesaki, {});
}

bool CheckSoushin(NewMessage& in, const std::string& mode, const std::string& nickname,
                  const std::string& siteName, int row, TArMastData& rec, std::string& toList,
                  bool& found, std::string& msg) {
    static const std::string kNoSubject = "(No Subject)";
    static const std::string kMishitei = jp("宛先未指定");
    static const std::string kAtesakiError = jp("宛先エラー");
    const Texts& t = texts();
    const std::string& sentFolder = t.folderNames[kSent];

    WriteLog(".CheckSoushin : " + std::to_string(row));
    msg.clear();
    if (!in.atesaki.empty()) {
        if (in.title.empty()) in.title = kNoSubject;
    } else {
        msg = kMishitei;
    }
    // Only a draft stops here with "宛先未指定". A send without recipients goes on, finds no address
    // below and ends with "宛先エラー" instead.
    if (!msg.empty() && mode != sentFolder) return false;

    // AtesakiBunri only ever sets the flag, so a true left from an earlier call would let an empty
    // list through.
    found = false;
    std::string recipients;
    AtesakiBunri(in.atesaki, recipients, found);
    // A nickname typed alone is a member of the user's own site; written in
    // full, the record and a reply to it name that member wherever they go.
    recipients = WriteInFull(recipients, siteName);
    WriteLog("target:" + recipients);
    if (!found) {
        msg = kAtesakiError;
        return false;
    }
    msg.clear();

    toList.clear();
    SetFukusuuList(recipients, toList);
    // The window has no carbon-copy field; its list is always empty.
    SetFukusuuList({}, toList);
    // Empty entries were dropped above, so a comma means at least two recipients: "a%x,b%x" stays,
    // while "a%x" alone is cleared and travels only in the record's ToName.
    if (toList.find(',') == std::string::npos) toList.clear();

    // Refused before anything is sent or stored: a record the next start
    // could not load would be lost with it.
    try {
        // Built aside and moved into `rec` only once it fits, so a refusal leaves the caller's
        // record as it was; `toList` has already been rewritten by then.
        TArMastData made = MessageRecord(in, mode, nickname, siteName, row, recipients, toList);
        if (FitsMasterLine(made)) {
            rec = std::move(made);
            return true;
        }
    } catch (const std::length_error&) {
        // More than a record holds (2 GiB).
    }
    msg = texts().recordTooLong;
    WriteLog(msg);
    return false;
}

void SetStrList(const TArMastData& rec, const std::string& command, const std::string& toList,
                const std::string& password, std::vector<std::string>& fields) {
    WriteLog(".SetStrList : " + command + " " + toList);
    const auto add = [&](const char* name, std::string_view value) {
        fields.push_back(std::string(name).append("=").append(value));
    };
    add("COMMAND", command);
    add("TOLIST", toList);
    add("TOHOST", {});
    add("TOUSER", {});
    add("TOSITE", {});
    add("TONAME", rec[slot::ToName]);
    add("CC", rec[slot::CC]);
    add("BCC", rec[slot::BCC]);
    add("REPLYTO", rec[slot::ReplyTo]);
    add("FROMSITE", rec[slot::FromSite]);
    add("FROMNAME", rec[slot::FromName]);
    add("FROMDATE", rec[slot::Soushinbi]);
    add("TITLE", rec[slot::Title]);
    add("HONBUN", rec[slot::Honbun]);
    add("KANKEI", rec[slot::Kankei]);
    add("SHUBETSU", rec[slot::Shubetsu]);
    // The client's log masks the value by this exact field name; under another name the password
    // would be written to the log.
    add("USERPASS", password);
}

SendOperations::SendOperations(ServiceClient& client, const Connection& conn)
    : client_(client), conn_(conn) {}

// Reads the account through the held reference, so it is the one in force at the moment of the
// call; nullptr makes the client use its own attachment list.
bool SendOperations::SoushinJikkou(const TArMastData& rec, const std::string& toList,
                                   std::string& msg) {
    return SoushinJikkou(conn_, nullptr, rec, toList, msg);
}

bool SendOperations::SoushinJikkou(const Connection& account, const std::vector<std::string>* files,
                                   const TArMastData& rec, const std::string& toList,
                                   std::string& msg) {
    static const std::string kAccepted = jp("送信受付完了");
    static const std::string kSent = jp("送信完了");
    WriteLog(".SoushinJikkou");
    std::vector<std::string> fields = {"FROMHOST=" + account.host, "FROMUSER=" + account.sysUser};
    SetStrList(rec, "SENDWIN", toList, account.curPass, fields);

    std::string body;
    AccountReply reply;
    // The return value is not used: acceptance is decided by the text in the body. If an
    // attachment cannot be read, nothing is sent, `body` stays empty and the send counts as not
    // accepted.
    client_.SendToAccount("SENDWIN", account, fields, body, msg, &reply, files);
    lastHost_ = reply.host;
    mayHaveArrived_ = reply.outcomeUnknown;
    unreachable_ = reply.unreachable;
    bool accepted = false;
    if (jPos(kAccepted, body) > 0) {
        WriteLog("sendok :" + msg);
        accepted = true;
        // When the first host's answer was lost and the retry at the moved host is accepted, the
        // client still reports an unknown outcome; acceptance settles it.
        mayHaveArrived_ = false;
        if (TrimBytes(msg).empty()) msg = kSent;
    }
    msg = TextAfterOkPgm(msg);
    return accepted;
}

}  // namespace vm
