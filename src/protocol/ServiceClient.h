#pragma once
// SendHTTP: posts an ordered field list to one of the service's programs and
// reads the verdict, status text and body of the answer.
#include <functional>
#include <string>
#include <vector>

#include "HttpTransport.h"
#include "ServiceAddress.h"
#include "WaitIndicator.h"

namespace vm {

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

    // The directory server (host lookups, dynamic hosts, deposits, claims).
    // The window's setting can change at any time, so it is asked for on
    // every use; a fixed host suits tests. The setting also names the scheme
    // of every host of the account (ParseDirectoryHost).
    void setDirectoryHostSource(std::function<std::string()> source) {
        directoryHostSource_ = std::move(source);
    }
    void setDirectoryHost(const std::string& host) {
        directoryHostSource_ = [host] { return host; };
    }
    DirectoryAddress directory() const {
        return ParseDirectoryHost(directoryHostSource_ ? directoryHostSource_() : std::string());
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
    // The last SendHTTP ended without an answer (stopped, broken, silent)
    // after its whole request had gone out: the service may have carried it
    // out. False when an answer came or the request never went out whole.
    bool outcomeUnknown() const { return outcomeUnknown_; }

  private:
    // `unreadable`: the first file of TenpuList that cannot be opened.
    HttpPost buildPost(const std::string& url, bool multipart,
                       const std::vector<std::string>& fields, std::string& unreadable) const;

    HttpTransport& transport_;
    const std::vector<std::string>& tenpuList_;
    WaitIndicator* wait_ = nullptr;
    std::function<std::string()> directoryHostSource_;
    bool outcomeUnknown_ = false;
};

// The status of a failed exchange (SendHTTP), whatever cause it names.
bool IsConnectionError(const std::string& status);

}  // namespace vm
