#include "ServiceClient.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stop_token>

#include "RequestBody.h"
#include "ServiceAddress.h"
#include "ServiceAnswer.h"
#include "core/Dbcs.h"
#include "core/JString.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {
namespace {

constexpr size_t kLogPreview = 40;
constexpr size_t kLogBodyPreview = 4096;

// Both kinds of body ask this before logging a field, so a field whose value must stay out of the
// log has to be named here.
bool IsPasswordField(const std::string& name) {
    return name == "USERPASS";
}

std::string FieldListForLog(const std::vector<std::string>& fields) {
    std::string text;
    std::string name;
    std::string value;
    for (const std::string& line : fields) {
        if (!text.empty()) text += "\r\n";
        SplitFieldLine(line, name, value);
        text += IsPasswordField(name) ? name + "=" + kPasswordMask : line;
    }
    return text;
}

// Requests the service may carry out twice without harm, so they may ride a
// kept connection (HttpPost::repeatable): reads, a read confirmation (it
// marks a copy read once), and a send with its stamp (the service delivers
// the same stamped send once). Not GETDEL, which lets go of the copies the
// last one handed over, nor GETFEEDBACK, which hands each confirmation once.
bool Repeatable(const std::string& command, const std::vector<std::string>& fields) {
    if (command == "SENDWIN") {
        return std::any_of(fields.begin(), fields.end(), [](const std::string& line) {
            return line.rfind("FROMDATE=", 0) == 0 && line.size() > 9;
        });
    }
    return command == "CHECK" || command == "GET" || command == "GETHOST" || command == "GETDYN" ||
           command == "FEEDBACK";
}

// A command not listed here runs without popup, progress reports or a way to stop it.
bool ShowsWait(const std::string& command) {
    return command == "GET" || command == "GETDEL" || command == "GETHOST" || command == "SENDWIN";
}

// Closes the popup however the request ends, once it has shown it: another
// request running beside this one may be showing it.
class WaitCloser {
  public:
    WaitCloser() = default;
    void shown(WaitIndicator* wait) { wait_ = wait; }
    // The request put a note on the popup, which goes with it.
    bool noted = false;
    ~WaitCloser() {
        if (!wait_) return;
        try {
            if (noted) wait_->showNote({});
            wait_->offerStop({});
            wait_->closeWait();
        } catch (...) {
        }
    }
    WaitCloser(const WaitCloser&) = delete;
    WaitCloser& operator=(const WaitCloser&) = delete;

  private:
    WaitIndicator* wait_ = nullptr;
};

const std::string& SentNoteText() {
    static const std::string s =
        jp("送信済みで応答を待っています。中止しても相手に届いている可能性があります");
    return s;
}

// The pattern with its first "%s" replaced ("%" is never a trail byte, so the
// match is a character of its own).
std::string Fill(std::string pattern, std::string_view value) {
    const size_t at = pattern.find("%s");
    if (at != std::string::npos) pattern.replace(at, 2, value);
    return pattern;
}

// "接続エラー : <host> <cause>": the description's text first, so every
// caller still knows it, then what the user can act on.
std::string ConnectionErrorText(const std::string& host, const HttpResult& r) {
    using F = HttpResult::Failure;
    std::string cause;
    switch (r.failure) {
        case F::Resolve:
            cause = jp(" の名前を解決できません");
            break;
        case F::Connect:
            cause = jp(" に接続できません");
            break;
        case F::Silent:
            cause = jp(" から応答がありません (") + std::to_string(r.silentSeconds) + jp(" 秒)");
            break;
        case F::Deadline:
            cause = jp(" との通信が ") + std::to_string(r.silentSeconds) +
                    jp(" 秒以内に終わりませんでした");
            break;
        case F::TooLarge:
            cause = jp(" の応答が大きすぎます (上限 ") + std::to_string(r.limitBytes >> 20) +
                    jp(" MB)");
            break;
        case F::Broken:
            cause = jp(" との通信が途中で切れました");
            break;
        case F::HttpStatus:
            cause = jp(" が HTTP ") + std::to_string(r.httpStatus) + jp(" を返しました");
            break;
        case F::NotTls:
            cause = texts().notTls;
            break;
        case F::Untrusted:
            cause = Fill(texts().untrusted, r.certificate.fingerprint);
            break;
        case F::KeyChanged:
            cause = Fill(Fill(texts().keyChanged, r.pinnedKey), r.certificate.fingerprint);
            break;
        case F::None:
        case F::Other:
            cause = jp(" と通信できません");
            break;
    }
    return texts().setsuzokuError + " : " + host + cause;
}

}  // namespace

bool IsConnectionError(const std::string& status) {
    return status.rfind(texts().setsuzokuError, 0) == 0;
}

ServiceClient::ServiceClient(HttpTransport& transport, const std::vector<std::string>& tenpuList)
    : transport_(transport), tenpuList_(tenpuList) {}

HttpPost ServiceClient::buildPost(const std::string& url, bool multipart,
                                  const std::vector<std::string>& fields,
                                  const std::vector<std::string>& files,
                                  std::string& unreadable) const {
    HttpPost post;
    post.url = url;
    if (!multipart) {
        post.fields = fields;
        WriteLog(FieldListForLog(fields));
        return post;
    }
    post.body = HttpPost::Body::Multipart;
    for (const std::string& line : fields) {
        try {
            FormPart part;
            SplitFieldLine(line, part.name, part.value);
            ReplaceAll(part.value, "%", kWidePercent);
            WriteLog("val:" + part.name + " str:" +
                     (IsPasswordField(part.name) ? std::string(kPasswordMask)
                                                 : LeadingBytes(part.value, kLogPreview)));
            post.parts.push_back(std::move(part));
        } catch (...) {
            WriteLog("ERROR");
        }
    }
    for (const std::string& path : files) {
        long long size = 0;
        std::FILE* f = OpenAttachment(path, size);
        if (!f) {
            // A message without one of its files is not the message the
            // user sent: nothing goes out.
            WriteLog("Error : " + WireFileName(path));
            unreadable = path;
            break;
        }
        std::fclose(f);
        post.files.push_back(path);
    }
    return post;
}

namespace {
thread_local bool tLastOutcomeUnknown = false;  // ServiceClient::outcomeUnknown
}  // namespace

bool ServiceClient::outcomeUnknown() {
    return tLastOutcomeUnknown;
}

bool ServiceClient::SendHTTP(const std::string& command, const std::string& host,
                             const std::vector<std::string>& fields, std::string& body,
                             std::string& status) {
    return sendHttp(command, host, fields, tenpuList_, body, status, tLastOutcomeUnknown);
}

bool ServiceClient::sendHttp(const std::string& command, const std::string& host,
                             const std::vector<std::string>& fields,
                             const std::vector<std::string>& files, std::string& body,
                             std::string& status, bool& outcomeUnknown, bool* unreachable) {
    static const std::string kAttached = jp("添付ファイル有り");
    const Texts& t = texts();

    WriteLog(".SendHTTP " + command + " " + host);
    outcomeUnknown = false;
    if (unreachable) *unreachable = false;
    if (host.empty()) {
        status = t.hostMisettei;
        return false;
    }
    // The popup's 中止 may still be pressed after this request has ended:
    // its copy of the source keeps the stop state alive.
    std::stop_source stop;
    WaitCloser closer;
    try {
        const bool multipart = command == "SENDWIN" && !files.empty();
        if (multipart) WriteLog(kAttached);
        const std::string url = this->url(host, command == "GETDYN" ? kWbUpdate : kWbMessage);
        WriteLog("url:" + url);
        const bool showsWait = wait_ && ShowsWait(command);
        if (showsWait) {
            wait_->showWait(t.waitCaption);
            closer.shown(wait_);
        }

        std::string unreadable;
        HttpPost post = buildPost(url, multipart, fields, files, unreadable);
        post.repeatable = Repeatable(command, fields);
        if (!unreadable.empty()) {
            status = jp("添付ファイルを読めません : ") + WireFileName(unreadable);
            return false;
        }
        if (showsWait) {
            WaitIndicator* wait = wait_;
            // Once a message has gone out whole, stopping cannot call it back.
            const bool sending = command == "SENDWIN";
            // On the request's thread, before the closer runs there.
            post.progress = [wait, sending, &closer](const TransferProgress& p) {
                if (sending && p.requestSent && !closer.noted) {
                    closer.noted = true;
                    wait->showNote(SentNoteText());
                }
                wait->showProgress(p);
            };
            post.stop = stop.get_token();
            wait->offerStop([stop]() mutable { stop.request_stop(); });
        }
        WriteLog("Http Post........");
        // A host that is not a plain host name would turn the address into
        // another server's or another path; it is treated as unreachable.
        if (!IsPlainHost(host)) {
            status = t.setsuzokuError + jp(" : ホスト名が正しくありません");
            body = t.setsuzokuError;
            WriteLog(status);
            return false;
        }
        HttpResult answer = transport_.post(post);
        outcomeUnknown = !answer.ok && answer.requestSent && answer.httpStatus == 0;
        if (outcomeUnknown) WriteLog("the request went out whole; no answer came");
        if (answer.stopped) {
            // Stopped by the user: not a failed connection (no other host is
            // tried), and nothing of the answer is used.
            status = t.tsuushinChuushi;
            body = t.tsuushinChuushi;
            WriteLog(status);
            return false;
        }
        if (answer.ok) {
            WriteLog(LeadingBytes(answer.bytes, kLogPreview));
            const bool accepted = GetResult(std::move(answer.bytes), body, status);
            WriteLog("msg:" + status);
            // The trace keeps a preview: an answer of many megabytes would
            // be copied into the log window whole.
            WriteLog("value:" + (body.size() <= kLogBodyPreview
                                     ? body
                                     : LeadingBytes(body, kLogBodyPreview) + " ... (" +
                                           std::to_string(body.size()) + " bytes)"));
            return accepted;
        }
        WriteLog("exchange failed: " + answer.error);
        // No HTTP answer, and not refused by TLS or for its size.
        using F = HttpResult::Failure;
        if (unreachable)
            *unreachable = answer.httpStatus == 0 && answer.failure != F::TooLarge &&
                           answer.failure != F::NotTls && answer.failure != F::Untrusted &&
                           answer.failure != F::KeyChanged;
        status = ConnectionErrorText(host, answer);
    } catch (...) {
        // Whatever broke the exchange, the caller sees a failed connection.
        status = t.setsuzokuError;
    }
    body = t.setsuzokuError;
    WriteLog(status);
    return false;
}

bool ServiceClient::SendToAccount(const std::string& command, const Connection& account,
                                  const std::vector<std::string>& fields, std::string& body,
                                  std::string& status, AccountReply* reply,
                                  const std::vector<std::string>* files) {
    const std::vector<std::string>& attached = files ? *files : tenpuList_;
    AccountReply out;
    out.host = account.host;
    bool accepted = sendHttp(command, account.host, fields, attached, body, status,
                             out.outcomeUnknown, &out.unreachable);
    if (!accepted && IsConnectionError(status) && !account.dynamic.empty()) {
        WriteLog("DynamicHost : " + account.dynamic);
        std::string moved;
        std::string lookupMsg;
        if (LookUpDynamicHost(account.dynamic, moved, lookupMsg, account.directoryHost)) {
            out.host = moved;
            bool again = false;
            accepted =
                sendHttp(command, moved, fields, attached, body, status, again, &out.unreachable);
            out.outcomeUnknown = out.outcomeUnknown || again;
        }
    }
    tLastOutcomeUnknown = out.outcomeUnknown;
    if (reply) *reply = std::move(out);
    return accepted;
}

bool ServiceClient::LookUpDynamicHost(const std::string& dynamic, std::string& host,
                                      std::string& msg, const std::string& directory) {
    WriteLog(".GetDynamicHost : " + dynamic);
    std::string key = dynamic;
    std::string beforeDollar;
    GetToken("$", key, beforeDollar);
    const std::vector<std::string> fields = {"COMMAND=GETDYN", "HOST=" + key};
    std::string body;
    if (!SendHTTP("GETDYN", directory.empty() ? directoryHost() : directory, fields, body, msg))
        return false;
    WriteLog("msg : " + msg);
    std::string current = TrimBytes(body);
    // An accepted answer without a host must not wipe the account's host.
    if (current.empty()) {
        msg = texts().setsuzokuError;
        return false;
    }
    host = std::move(current);
    if (hostMoved_) hostMoved_(key, host);
    return true;
}

}  // namespace vm
