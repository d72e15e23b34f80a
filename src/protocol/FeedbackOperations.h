#pragma once
// Read confirmations. Reader side: a received message displayed for the first
// time is confirmed to its sender's host, or deposited at the directory server
// when that host cannot take it. Sender side: every fetch collects the
// confirmations of the user's own sent messages into their Kakuninbi.
#include <string>
#include <vector>

#include "Connection.h"
#include "HttpTransport.h"
#include "ServiceClient.h"
#include "StepRunner.h"
#include "store/MasterStore.h"

namespace vm {

// What collecting confirmations changes in the main window.
class FeedbackView {
  public:
    virtual ~FeedbackView() = default;
    virtual void setStatusText(const std::string& cp932) = 0;
    // The sent records (table rows) that just took a date.
    virtual void confirmationsApplied(const std::vector<int>& rows) = 0;
};

// True when a record of 送信箱 with Kakuninbi "(未読)", this FromName and this
// FromSite exists (the first one found is logged by its Title).
bool CheckMidokuSoushin(const MasterStore& store, const std::string& nickname,
                        const std::string& siteName);

// Input: a GETFEEDBACK answer body, one confirmation per line (CR LF; a lone
// LF also ends a line), each trimmed of blanks and control bytes at both ends
// and cut at tabs. Empty lines and lines whose first column begins with "SYS"
// are skipped. A line whose column 4 is exactly "FEEDBACK" gives every record
// of 送信箱 with FromDate = column 2 and Kakuninbi "(未読)" column 3 as its
// Kakuninbi, whoever sent it. count := records changed; `rows` (if given)
// receives them in the order they changed. True when count > 0.
bool SetFeedBack(const std::string& body, MasterStore& store, int& count,
                 std::vector<int>* rows = nullptr);

// The deposit: appends OPTION=AZUKARI and DYNAMIC=`dynamic` to `fields` and
// posts them as a form to the directory server's WbMessage.exe? through
// the client's transport itself (no SendHTTP, no wait popup). msg := the transcript:
// the field lines (CR LF each), then the answer and its body, or
// "預かり処理失敗 :" and the address, then "end AzukariSent". The verdict is
// GetResult's on the whole answer; false when the exchange failed. A
// directory host that is not a plain host name is never contacted. Writes no
// log line. `directory`: the directory host to post to (empty: the client's).
bool AzukariSend(ServiceClient& client, const std::string& dynamic,
                 std::vector<std::string>& fields, std::string& msg,
                 const std::string& directory = {});

class FeedbackOperations {
  public:
    // All three must outlive this object. `conn` is the window's account state
    // (the reader's nickname, host and system user id).
    FeedbackOperations(ServiceClient& client, const Connection& conn, MasterStore& store);

    void setView(FeedbackView* view) { view_ = view; }
    // How GetFeedBack's request runs (see StepRunner); the default: at once.
    void setRunner(StepRunner run) { runner_ = std::move(run); }

    // Confirms the received record at `row` to its FromHost (FEEDBACK, no
    // password, no time). When that fails and the record carries Dynamic, the
    // confirmation is deposited instead. The result and msg are GetResult's on
    // the confirmation answer's body, so they come from its second line; after
    // a failed deposit: false with the deposit's transcript.
    bool SendFeedBack(int row, std::string& msg);
    // The same for a job's worker, touching neither the table nor the
    // window: the reader's account, the directory host and the record as
    // they were when the message was shown.
    bool SendFeedBack(const Connection& reader, const std::string& directoryHost,
                      const TArMastData& rec, std::string& msg);

    // Collects confirmations when an unconfirmed sent message of the
    // account's nickname and site exists (otherwise no request, msg
    // untouched), with the client's one retry at a moved dynamic host
    // (ServiceClient::SendToAccount). True when at least one confirmation was
    // applied; msg, also put into the status bar, tells how many. A failed
    // request leaves the status bar as it was.
    bool GetFeedBack(const Connection& account, std::string& msg);
    // The same through the runner: `done` gets the message once the
    // collection has ended (`msg` itself when no request was made). The
    // answer's dates go to the records that are unconfirmed when it comes.
    void GetFeedBack(const Connection& account, std::string msg,
                     std::function<void(bool applied, std::string msg)> done);

  private:
    void collect(const StepRunner& run, const Connection& account, std::string msg,
                 std::function<void(bool applied, std::string msg)> done);

    ServiceClient& client_;
    const Connection& conn_;
    MasterStore& store_;
    FeedbackView* view_ = nullptr;
    StepRunner runner_ = RunAtOnce();
};

}  // namespace vm
