// The directory role (host lookup, dynamic hosts, deposits, claims) and the
// dispatch of every protocol request. Every process plays the directory: all
// of them share one database, so any of them knows every site.
#include <ctime>
#include <optional>

#include "Commands.h"
#include "core/Clock.h"
#include "core/Cp932.h"
#include "core/JString.h"
#include "core/Texts.h"

namespace vm::service {
namespace {

bool IsWord(const std::string& s) {
    if (s.empty() || s.size() > 20) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Commands whose text is stored and handed on to other members.
bool StoresText(const ProtocolRequest& req, const std::string& command) {
    return (req.program == "WbMessage.exe" && command == "SENDWIN") ||
           (req.program == "WbClaim.exe" && command == "CLAIM");
}

// Stored text goes out as it came, and a byte that is no CP932 character can
// swallow the TAB after it in a client's answer; such text is refused whole.
// The password is never stored, so it is not looked at.
std::optional<Answer> NotCp932(const CommandContext& c) {
    static const std::string kText = jp("Shift_JIS として読めない文字があります: ");
    for (const auto& [name, value] : c.req.fields.all()) {
        if (name == "USERPASS" || IsCp932(value)) continue;
        const std::string word = IsWord(name) ? name : "?";
        return Refuse(c.head, kText + word, "text not CP932 in field " + ForLogWord(name));
    }
    for (const Upload& f : c.req.files)
        if (!IsCp932(f.name)) return Refuse(c.head, kText + "FILE", "attachment name not CP932");
    return std::nullopt;
}

Answer UnknownCommand(const CommandContext& c, const std::string& command) {
    static const std::string kText = jp("不明なコマンドです");
    return Refuse(c.head, kText,
                  "unknown command " + ForLogWord(command) + " for " + c.req.program);
}

}  // namespace

std::string ForLogWord(const std::string& s) {
    return IsWord(s) ? s : "(not a command word)";
}

Answer CommandContext::missing(const char* name) const {
    static const std::string kText = jp("必要な項目がありません: ");
    return Refuse(head, kText + name, std::string("missing field ") + name);
}

bool CommandContext::serves(const Site& site) const {
    return config.allSites || site.host == config.ownHost;
}

Answer CommandContext::notServed(const Site& site) const {
    static const std::string kText = jp("このサイトはこのホストでは扱っていません");
    return Refuse(head, kText, "site served by " + site.host + ", not by " + config.ownHost);
}

Answer Dispatch(const ServiceConfig& config, Database& db, const ProtocolRequest& req,
                SlidingWindow* claims, SignInGuard* signIn, SlidingWindow* confirmations) {
    const std::string& command = req.fields.get("COMMAND");
    CommandContext c{config, db, req, IsWord(command) ? command : "ERROR", claims};
    c.signIn = signIn;
    c.confirmations = confirmations;
    if (!req.fields.has("COMMAND")) return c.missing("COMMAND");
    if (StoresText(req, command))
        if (auto refusal = NotCp932(c)) return *refusal;
    if (req.program == "WbMessage.exe") {
        if (command == "GETHOST") return GetHost(c);
        if (command == "CHECK") return Check(c);
        if (command == "GET") return Fetch(c, false);
        if (command == "GETDEL") return Fetch(c, true);
        if (command == "SENDWIN") return SendWin(c);
        if (command == "FEEDBACK") return c.field("OPTION") == "AZUKARI" ? Deposit(c) : Feedback(c);
        if (command == "GETFEEDBACK") return GetFeedback(c);
        if (command == "SITELIST") return SiteList(c);
        return UnknownCommand(c, command);
    }
    if (req.program == "WbUpdate.exe") {
        if (command == "GETDYN") return GetDyn(c);
        return UnknownCommand(c, command);
    }
    if (req.program == "WbClaim.exe") {
        if (command == "CLAIM") return ClaimReport(c);
        return UnknownCommand(c, command);
    }
    static const std::string kText = jp("不明なプログラムです");
    return Refuse(c.head, kText, "unknown program " + ForLogWord(req.program));
}

Answer GetHost(const CommandContext& c) {
    if (!c.req.fields.has("TOSITE")) return c.missing("TOSITE");
    Accounts accounts(c.db);
    auto site = accounts.siteByName(c.field("TOSITE"));
    if (!site) {
        static const std::string kText = jp("サイトが見つかりません");
        return Refuse(c.head, kText, "unknown site " + ForLog(c.field("TOSITE")));
    }
    static const std::string kOk = jp("サイトのホストをお知らせします");
    // No line break after the last item: clients keep it as part of the value.
    return Accept(
        c.head, kOk,
        "TOHOST=" + site->host + "\tTOUSER=" + site->sysUser + "\tDYNAMIC=" + site->dynamicText());
}

Answer GetDyn(const CommandContext& c) {
    if (!c.req.fields.has("HOST")) return c.missing("HOST");
    Accounts accounts(c.db);
    auto host = accounts.dynamicHost(c.field("HOST"));
    if (!host) {
        static const std::string kText = jp("動的ホストが見つかりません");
        return Refuse(c.head, kText, "unknown dynamic key " + ForLog(c.field("HOST")));
    }
    static const std::string kOk = jp("現在のホストをお知らせします");
    return Accept(c.head, kOk, *host);
}

Answer Deposit(const CommandContext& c) {
    if (!c.req.fields.has("DYNAMIC")) return c.missing("DYNAMIC");
    return RecordConfirmation(c, &c.field("DYNAMIC"));
}

Answer ClaimReport(const CommandContext& c) {
    if (!c.req.fields.has("CLAIM")) return c.missing("CLAIM");
    static const char* const kColumns[] = {"TOLIST",   "TOUSER",   "TONAME", "FROMSITE",
                                           "FROMNAME", "FROMDATE", "TITLE",  "HONBUN",
                                           "KANKEI",   "SHUBETSU", "CLAIM",  "COMMENT"};
    // The user's own words (the marks and the comment) are capped; the
    // fields copied from the reported message are whatever the service may
    // have delivered, so a long message can still be reported: they are
    // stored cut to the cap instead.
    for (const char* name : {"CLAIM", "COMMENT"}) {
        if (c.field(name).size() > c.config.claimMaxFieldBytes) {
            return Refuse(c.head,
                          jp("クレーム報告の項目が長すぎます: ") + name + jp(" (上限 ") +
                              std::to_string(c.config.claimMaxFieldBytes) + jp(" バイト)"),
                          std::string("claim field ") + name + " longer than " +
                              std::to_string(c.config.claimMaxFieldBytes) + " bytes");
        }
    }
    if (c.claims && !c.claims->allow(c.req.peer, std::time(nullptr))) {
        static const std::string kText =
            jp("クレーム報告が多すぎます。しばらくしてから送ってください");
        return Refuse(c.head, kText,
                      "more than " + std::to_string(c.config.claimsPerWindow) + " claims in " +
                          std::to_string(c.config.claimWindowSeconds) + " s");
    }
    Statement st(c.db.handle(),
                 "INSERT INTO claims(received_at, to_list, to_user, to_name, from_site, "
                 "from_name, from_date, title, honbun, kankei, shubetsu, claim, comment) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    st.bindText(1, NowStamp());
    int index = 2;
    for (const char* name : kColumns)
        st.bind(index++, LeadingBytes(c.field(name), c.config.claimMaxFieldBytes));
    st.run();
    LogLine("claim " + std::to_string(c.db.lastInsertId()) + " stored from " + c.req.peer);
    static const std::string kOk = jp("クレーム報告を受け付けました");
    // Clients accept a claim only when the answer's very first characters are
    // "OK(PGM)", so that is the head here.
    return Accept("OK(PGM)", kOk);
}

}  // namespace vm::service
