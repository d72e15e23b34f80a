// The message-host role: account check, fetch, send, read confirmations and
// the public site list, for the sites this process serves.
#include <ctime>
#include <set>

#include "Commands.h"
#include "core/Clock.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm::service {
namespace {

// Clients replace "%" by the full-width sign in multipart values, the password
// included; accept both spellings there.
std::vector<std::string> PasswordsOf(const CommandContext& c) {
    // The spelling as received comes first; the list has one or two entries.
    std::vector<std::string> out{c.field("USERPASS")};
    if (c.req.multipart) {
        std::string ascii = WidePercentToAscii(out[0]);
        // Added only when it differs, so a password without the full-width sign is not tried
        // twice.
        if (ascii != out[0]) out.push_back(ascii);
    }
    return out;
}

Answer UnknownSite(const CommandContext& c, const char* field) {
    static const std::string kText = jp("サイトが見つかりません");
    // The client reads just the general text; the field and its value go to the log, passed
    // through ForLog.
    return Refuse(c.head, kText,
                  std::string("no site for ") + field + " " + ForLog(c.field(field)));
}

Answer WrongPassword(const CommandContext& c, const Site& site, const std::string& nick) {
    // One text for both cases, so an answer does not tell whether the nickname exists.
    static const std::string kText = jp("ニックネームまたはパスワードが違います");
    return Refuse(c.head, kText,
                  "wrong password or unknown member " + ForLog(nick) + "%" + ForLog(site.name));
}

// The member named by `nickField` in the site identified by `userField`
// (a system user id) or, when that is empty, by `siteField` (a site name),
// after the served-site and password checks. On failure `refusal` is set.
std::optional<Member> SignIn(const CommandContext& c, const char* userField, const char* siteField,
                             const char* nickField, Answer& refusal) {
    auto fail = [&refusal](Answer a) -> std::optional<Member> {
        refusal = std::move(a);
        return std::nullopt;
    };
    for (const char* f : {nickField, "USERPASS"})
        if (!c.req.fields.has(f)) return fail(c.missing(f));
    Accounts accounts(c.db);
    std::optional<Site> site;
    if (userField && !c.field(userField).empty()) {
        site = accounts.siteBySysUser(c.field(userField));
        if (!site) return fail(UnknownSite(c, userField));
        if (siteField && !c.field(siteField).empty() && c.field(siteField) != site->name) {
            static const std::string kText = jp("サイト名が一致しません");
            return fail(Refuse(c.head, kText, "site name does not match its user id"));
        }
    } else if (siteField && !c.field(siteField).empty()) {
        site = accounts.siteByName(c.field(siteField));
        if (!site) return fail(UnknownSite(c, siteField));
    } else {
        return fail(c.missing(userField ? userField : siteField));
    }
    if (!c.serves(*site)) return fail(c.notServed(*site));
    static SignInGuard fallback{SignInLimits{}};
    Member member;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(c.config.requestDeadlineSeconds);
    switch (accounts.authenticate(*site, c.field(nickField), PasswordsOf(c),
                                  c.signIn ? *c.signIn : fallback, c.req.peer, deadline, member)) {
        case SignInVerdict::Accepted:
            return member;
        case SignInVerdict::Refused:
            return fail(WrongPassword(c, *site, c.field(nickField)));
        case SignInVerdict::Busy:
            break;
    }
    return fail(Refuse(c.head, BusyText(), "no password check free before the request's deadline"));
}

std::string Count(const char* before, int n, const char* after) {
    return jp(before) + std::to_string(n) + jp(after);
}

// The feedback's verdict is read from the answer's second line as well.
Answer WithSecondLine(Answer a) {
    // Replaces whatever body the answer had with its head and status, separated by a TAB.
    // RecordConfirmation wraps its refusals in this too, so the verdict stands in the same place
    // whatever the outcome.
    a.body = a.head + "\t" + a.status + "\r\n";
    return a;
}

}  // namespace

const std::string& BusyText() {
    static const std::string kText = jp("混み合っています。しばらくしてからやり直してください");
    return kText;
}

Answer Check(const CommandContext& c) {
    Answer refusal;
    // Signing in is the whole test; no mailbox is opened and nothing is marked.
    auto member = SignIn(c, "FROMUSER", nullptr, "FROMNAME", refusal);
    if (!member) return refusal;
    return Accept(c.head, jp("サイト「") + member->site.name + jp("」の") + member->nick +
                              jp("さんとして接続できました"));
}

Answer Fetch(const CommandContext& c, bool take) {
    Answer refusal;
    auto member = SignIn(c, "TOUSER", "TOSITE", "TONAME", refusal);
    if (!member) return refusal;
    Mailbox mailbox(c.db);
    int count = 0;
    // With `take` the copies are already marked when this returns. The count covers the copies in
    // this answer, not those held back by the byte limit.
    std::string body =
        mailbox.fetch(*member, take, std::time(nullptr), c.config.maxFetchAnswerBytes, &count);
    return Accept(c.head, Count("新着メッセージ ", count, " 件"), body);
}

namespace {

// The members the comma-separated `addresses` name, each once, in order. An
// address without "%" names the member of that nickname on `ownSite`, the
// sender's. False with `refusal` set when one names no member; the text
// shows the form an address takes.
bool FindRecipients(const CommandContext& c, const Site& ownSite, const std::string& addresses,
                    std::vector<Member>& recipients, Answer& refusal) {
    Accounts accounts(c.db);
    // Keyed by member id, not by spelling: for a sender on site Home, "bob" and "bob%Home" give
    // one recipient.
    std::set<int64_t> seen;
    // The bound includes size() because pos steps past each comma; the substring at the very end
    // is just empty. "a,,b" gives "a", "" and "b", after which pos is 5, beyond the size of 4, and
    // the loop ends.
    for (size_t pos = 0; pos <= addresses.size();) {
        size_t comma = addresses.find(',', pos);
        if (comma == std::string::npos) comma = addresses.size();
        std::string address = TrimBytes(addresses.substr(pos, comma - pos));
        pos = comma + 1;
        if (address.empty()) continue;
        // The first "%" splits the address; a later one would belong to the site name.
        size_t percent = address.find('%');
        std::optional<Member> m;
        if (percent == std::string::npos)
            m = accounts.member(ownSite, address);
        else if (auto site = accounts.siteByName(address.substr(percent + 1)))
            m = accounts.member(*site, address.substr(0, percent));
        // An unknown site and an unknown nickname both end here. One bad address refuses the whole
        // send, and `recipients` may then hold the earlier ones, so a caller must not use it after
        // false.
        if (!m) {
            static const std::string kText = jp("宛先が見つかりません: ");
            static const std::string kForm = jp(" (宛先は「ニックネーム%サイト名」の形で書きます)");
            refusal =
                Refuse(c.head, kText + address + kForm, "unknown recipient " + ForLog(address));
            return false;
        }
        if (seen.insert(m->id).second) recipients.push_back(*m);
    }
    return true;
}

}  // namespace

Answer SendWin(const CommandContext& c) {
    Answer refusal;
    auto sender = SignIn(c, "FROMUSER", "FROMSITE", "FROMNAME", refusal);
    if (!sender) return refusal;
    if (!c.req.fields.has("TONAME")) return c.missing("TONAME");
    Letter letter;
    // FindRecipients splits addresses at the ASCII "%", so the full-width sign that multipart
    // clients send has to be converted first. Title and text stay as received.
    letter.toName = WidePercentToAscii(c.field("TONAME"));
    letter.toList = WidePercentToAscii(c.field("TOLIST"));
    letter.cc = WidePercentToAscii(c.field("CC"));
    letter.replyTo = WidePercentToAscii(c.field("REPLYTO"));
    // Without a stamp from the client the letter gets the current time, and deliver is told below
    // that the stamp is not the sender's.
    letter.fromDate = c.field("FROMDATE").empty() ? NowStamp() : c.field("FROMDATE");
    letter.title = c.field("TITLE");
    letter.honbun = c.field("HONBUN");
    letter.kankei = c.field("KANKEI");
    letter.shubetsu = c.field("SHUBETSU");

    std::vector<Member> recipients;
    // BCC joins the addresses but is never put into the letter, so recipients cannot see it.
    // TOLIST is the reverse: kept with the letter, yet it adds no recipient. Empty fields leave
    // empty parts between the commas, which FindRecipients skips.
    std::string addresses =
        letter.toName + "," + letter.cc + "," + WidePercentToAscii(c.field("BCC"));
    if (!FindRecipients(c, sender->site, addresses, recipients, refusal)) return refusal;
    if (recipients.empty()) {
        static const std::string kText = jp("宛先がありません");
        return Refuse(c.head, kText, "no recipient");
    }
    // Counted after duplicates are dropped; exactly maxRecipients is still accepted. This and the
    // file limit come before deliver, so a refused send stores nothing.
    if (static_cast<int>(recipients.size()) > c.config.maxRecipients) {
        return Refuse(c.head, Count("宛先が多すぎます (上限 ", c.config.maxRecipients, " 件)"),
                      "too many recipients");
    }
    if (static_cast<int>(c.req.files.size()) > c.config.maxAttachments) {
        return Refuse(c.head,
                      Count("添付ファイルが多すぎます (上限 ", c.config.maxAttachments, " 件)"),
                      "too many attachments");
    }
    Mailbox mailbox(c.db);
    // The client's own stamp names the message: the same send again (its
    // answer was lost) is answered as accepted and delivered once.
    bool repeated = false;
    // The last but one argument is true only for the client's own stamp; without one, a repeated
    // send becomes a second letter.
    int64_t id = mailbox.deliver(*sender, letter, recipients, c.req.files, NowStamp(),
                                 !c.field("FROMDATE").empty(), &repeated);
    if (repeated)
        LogLine("letter " + std::to_string(id) + " from " + ForLog(sender->nick) + "%" +
                ForLog(sender->site.name) + " sent again: not delivered again");
    else
        LogLine("letter " + std::to_string(id) + " from " + ForLog(sender->nick) + "%" +
                ForLog(sender->site.name) + " delivered to " + std::to_string(recipients.size()) +
                " member(s) with " + std::to_string(c.req.files.size()) + " file(s)");
    static const std::string kDone = jp("送信受付完了");
    // The number also holds for a repeat, because deliver recognises one only when the recipients
    // are the same.
    return Accept(c.head, Count("", static_cast<int>(recipients.size()), " 件の宛先に送信しました"),
                  kDone + "\r\n");
}

Answer RecordConfirmation(const CommandContext& c, const std::string* dynamicText) {
    if (c.confirmations && !c.confirmations->allow(c.req.peer, std::time(nullptr))) {
        static const std::string kText = jp("既読確認が多すぎます。しばらくしてから送ってください");
        return WithSecondLine(Refuse(
            c.head, kText,
            "more than " + std::to_string(c.config.confirmationsPerWindow) + " confirmations in " +
                std::to_string(c.config.confirmationWindowSeconds) + " s"));
    }
    for (const char* f : {"FROMUSER", "FROMNAME", "FROMDATE", "TOUSER", "TONAME"})
        if (!c.req.fields.has(f)) return WithSecondLine(c.missing(f));
    Accounts accounts(c.db);
    // Confirmations need no password: whether the sender's site, either
    // member or a fetched copy exists must show neither in the answer nor
    // in the work done, so each step runs whatever the one before found (an
    // unknown site is looked in as a site of no members).
    auto senderSite = accounts.siteBySysUser(c.field("FROMUSER"));
    if (senderSite && dynamicText) {
        std::string key = dynamicText->substr(dynamicText->find('$') == 0 ? 1 : 0);
        if (senderSite->dynamicKey.empty() || key != senderSite->dynamicKey) {
            static const std::string kText = jp("動的ホストの指定が送信者のサイトと一致しません");
            return WithSecondLine(Refuse(c.head, kText, "deposit with a foreign dynamic key"));
        }
    } else if (senderSite && !c.serves(*senderSite)) {
        return WithSecondLine(c.notServed(*senderSite));
    }
    auto sender = accounts.member(senderSite.value_or(Site{}), c.field("FROMNAME"));
    auto readerSite = accounts.siteBySysUser(c.field("TOUSER"));
    auto reader = accounts.member(readerSite.value_or(Site{}), c.field("TONAME"));
    Mailbox mailbox(c.db);
    mailbox.confirm(sender ? sender->id : 0, c.field("FROMDATE"), reader ? reader->id : 0,
                    NowStamp());
    // Confirmations need no password, so the answer must not tell whether
    // such a member, letter or fetched copy exists: it is the same for all.
    static const std::string kOk = jp("既読確認を受け付けました");
    return WithSecondLine(Accept(c.head, kOk));
}

Answer Feedback(const CommandContext& c) {
    // The null text selects the ordinary path, in which the sender's site must be served here.
    return RecordConfirmation(c, nullptr);
}

Answer GetFeedback(const CommandContext& c) {
    Answer refusal;
    auto member = SignIn(c, "FROMUSER", "FROMSITE", "FROMNAME", refusal);
    if (!member) return refusal;
    Mailbox mailbox(c.db);
    int count = 0;
    // The confirmations are marked as handed before the answer is sent, so another request does
    // not list them again.
    std::string body = mailbox.takeConfirmations(*member, &count);
    return Accept(c.head, Count("既読確認 ", count, " 件"), body);
}

Answer SiteList(const CommandContext& c) {
    Answer refusal;
    // With no user id field the site is found by name alone; the password is still required,
    // although the names listed are public.
    auto member = SignIn(c, nullptr, "FROMSITE", "FROMNAME", refusal);
    if (!member) return refusal;
    Accounts accounts(c.db);
    std::string body;
    auto names = accounts.publicSiteNames();
    for (const auto& name : names) body += name + "\r\n";
    return Accept(c.head, Count("公開サイト ", static_cast<int>(names.size()), " 件"), body);
}

}  // namespace vm::service
