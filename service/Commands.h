#pragma once
// The protocol's commands: one request's fields in, one answer out. The
// HTTP layer decodes the request; nothing here knows about sockets.
#include <string>
#include <vector>

#include "Accounts.h"
#include "Answer.h"
#include "Database.h"
#include "FormCodec.h"
#include "Mailbox.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "SignInGuard.h"
#include "SlidingWindow.h"

namespace vm::service {

struct ProtocolRequest {
    std::string program;  // "WbMessage.exe", "WbUpdate.exe", "WbClaim.exe"
    FormFields fields;
    // FILE0, FILE1, ... in order, names cut to their name part, each received
    // into a file of the attachment folder.
    std::vector<Upload> files;
    bool multipart = false;
    std::string peer;  // for the log
};

// Everything a command needs; built per request.
struct CommandContext {
    const ServiceConfig& config;
    Database& db;
    const ProtocolRequest& req;
    std::string head;                 // the COMMAND word, or "ERROR"
    SlidingWindow* claims = nullptr;  // claim reports per client address; none: no limit
    // Password checks of this process; none: a guard of default limits.
    SignInGuard* signIn = nullptr;
    // Read confirmations and deposits per client address; none: no limit.
    SlidingWindow* confirmations = nullptr;

    const std::string& field(const char* name) const { return req.fields.get(name); }
    Answer missing(const char* name) const;
    // True when this process answers message-host requests for the site.
    bool serves(const Site& site) const;
    Answer notServed(const Site& site) const;
};

// "Busy, try again later" (CP932): no password check, room for the body or
// database lock came free before the request's deadline.
const std::string& BusyText();

// A command word fit for the log; anything else becomes a placeholder.
std::string ForLogWord(const std::string& s);

// Entry point for every POST under /bn/.
Answer Dispatch(const ServiceConfig& config, Database& db, const ProtocolRequest& req,
                SlidingWindow* claims = nullptr, SignInGuard* signIn = nullptr,
                SlidingWindow* confirmations = nullptr);

// Directory role.
Answer GetHost(const CommandContext& c);
Answer GetDyn(const CommandContext& c);
Answer Deposit(const CommandContext& c);
Answer ClaimReport(const CommandContext& c);

// Message-host role.
Answer Check(const CommandContext& c);
Answer Fetch(const CommandContext& c, bool take);
Answer SendWin(const CommandContext& c);
Answer Feedback(const CommandContext& c);
Answer GetFeedback(const CommandContext& c);
Answer SiteList(const CommandContext& c);

// Shared by the feedback and the deposit: records one read confirmation.
// `dynamicText`, when not null, must name the sender's dynamic-host key.
Answer RecordConfirmation(const CommandContext& c, const std::string* dynamicText);

}  // namespace vm::service
