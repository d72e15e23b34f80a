#pragma once
// SendHTTP: posts an ordered field list to one of the service's programs and
// reads the verdict, status text and body of the answer.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Connection.h"
#include "HttpTransport.h"
#include "ServiceAddress.h"
#include "WaitIndicator.h"

namespace vm {

// What SendToAccount did besides its verdict, body and status.
struct AccountReply {
    // The host whose answer (or failure) the status tells: the account's, or
    // the one the directory named for its dynamic host.
    std::string host;
    // A request went out whole and got no answer (see outcomeUnknown): the
    // service may have carried it out.
    bool outcomeUnknown = false;
    // The last exchange got no answer for want of a connection: the host
    // could not be found or reached, or it stayed silent or broke off (not
    // a stop, not a refused key or TLS, not an HTTP error): the outbox waits
    // such a failure out.
    bool unreachable = false;
};

class ServiceClient {
  public:
    // `tenpuList` (full paths in the file system's encoding, owned by the
    // main window) is read by every SENDWIN and never changed here. Both it
    // and the transport must outlive the client.
    ServiceClient(HttpTransport& transport, const std::vector<std::string>& tenpuList);

    // The popup is created after the main window; nullptr shows nothing.
    // Requests that show it also report their progress to it.
    void setWaitIndicator(WaitIndicator* wait) { wait_ = wait; }
    // For requests made beside SendHTTP (the claim report) that show it too.
    WaitIndicator* waitIndicator() const { return wait_; }

    // The directory server (host lookups, dynamic hosts, deposits, claims),
    // as the window's setting holds it: the window hands over each change.
    // It also names the scheme of every host of the account
    // (ParseDirectoryHost). Read by requests on any thread (jobs' workers).
    void setDirectoryHost(const std::string& host) {
        const std::lock_guard<std::mutex> lock(directoryMutex_);
        directoryHost_ = host;
    }
    DirectoryAddress directory() const {
        std::string host;
        {
            const std::lock_guard<std::mutex> lock(directoryMutex_);
            host = directoryHost_;
        }
        return ParseDirectoryHost(host);
    }
    // The directory's host:port, without its scheme.
    std::string directoryHost() const { return directory().host; }
    // The one way an address of this account is made: every host it reaches
    // is reached with the directory's scheme.
    std::string url(const std::string& host, const char* program) const {
        return ServiceUrl(directory().scheme, host, program);
    }

    HttpTransport& transport() { return transport_; }

    // `command` steers the request (server program, wait popup, attachments)
    // and is not sent; the caller puts COMMAND into `fields`. Outcomes:
    //   empty host          -> false, status "HOST未設定", body untouched, no request
    //   exchange failed     -> false, body "接続エラー", status "接続エラー : "
    //                          followed by the host and the cause (see
    //                          IsConnectionError)
    //   an attached file cannot be opened -> false, status "添付ファイルを
    //                          読めません : " and its path, body untouched,
    //                          no request
    //   stopped by the user -> false, status and body "通信を中止しました"
    //                          (only requests that show the wait popup offer it)
    //   answer              -> GetResult's verdict, status text and body
    // Never throws.
    bool SendHTTP(const std::string& command, const std::string& host,
                  const std::vector<std::string>& fields, std::string& body, std::string& status);
    // A request to the account's host, with the one rule for a host that
    // moved: when the exchange fails (IsConnectionError: not a stop, not the
    // service's refusal) and the account has a dynamic host, the directory
    // is asked where it is now (LookUpDynamicHost) and the same fields go
    // there once more (FROMHOST still names the old host). A failed lookup
    // leaves the first failure in `status`. Otherwise as SendHTTP; `files`,
    // when given, are the files of a SENDWIN instead of TenpuList (a job's
    // own copy). The account's owner is told of a moved host through the
    // host-moved handler, on the thread of the request.
    bool SendToAccount(const std::string& command, const Connection& account,
                       const std::vector<std::string>& fields, std::string& body,
                       std::string& status, AccountReply* reply = nullptr,
                       const std::vector<std::string>* files = nullptr);
    // GETDYN at the directory server for `dynamic` ("$" and a key). True with
    // `host` set to its current host, which the host-moved handler is told
    // (with the key); false with the reason in `msg` and `host` untouched (an
    // accepted answer naming no host is "接続エラー").
    // `directory`: the directory server to ask (empty: directoryHost()).
    bool LookUpDynamicHost(const std::string& dynamic, std::string& host, std::string& msg,
                           const std::string& directory = {});
    // Told of every host a lookup found: the owner of the account moves it.
    void setHostMovedHandler(
        std::function<void(const std::string& key, const std::string& host)> h) {
        hostMoved_ = std::move(h);
    }

    // The last SendHTTP made on the calling thread ended without an answer
    // (stopped, broken, silent) after its whole request had gone out: the
    // service may have carried it out. False when an answer came or the
    // request never went out whole. Per thread: jobs run requests at once,
    // and one must not read another's outcome (SendToAccount returns its
    // own in AccountReply).
    static bool outcomeUnknown();

  private:
    // `unreadable`: the first file of TenpuList that cannot be opened.
    HttpPost buildPost(const std::string& url, bool multipart,
                       const std::vector<std::string>& fields,
                       const std::vector<std::string>& files, std::string& unreadable) const;
    bool sendHttp(const std::string& command, const std::string& host,
                  const std::vector<std::string>& fields, const std::vector<std::string>& files,
                  std::string& body, std::string& status, bool& outcomeUnknown,
                  bool* unreachable = nullptr);

    HttpTransport& transport_;
    const std::vector<std::string>& tenpuList_;
    WaitIndicator* wait_ = nullptr;
    mutable std::mutex directoryMutex_;
    std::string directoryHost_;  // under directoryMutex_
    std::function<void(const std::string&, const std::string&)> hostMoved_;
};

// The status of a failed exchange (SendHTTP), whatever cause it names.
bool IsConnectionError(const std::string& status);

}  // namespace vm
