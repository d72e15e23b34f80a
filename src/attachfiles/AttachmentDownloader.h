#pragma once
// DownloadTenpu: fetches the attachments of one received message from the
// service into the ATTACH folder under the start folder.
#include <set>
#include <string>
#include <vector>

#include "AttachIndex.h"
#include "protocol/HttpTransport.h"
#include "protocol/ServiceClient.h"
#include "protocol/WaitIndicator.h"

namespace vm {

class AttachmentDownloader {
  public:
    // `startDir` is a UTF-8 path; the client must outlive the downloader. Its
    // transport carries the downloads, addressed with the account's scheme.
    // Removes what downloads of an earlier run that was killed left behind
    // (RemoveStaleDownloads): one client per store, so none is running.
    AttachmentDownloader(ServiceClient& client, std::string startDir);

    // A download that turns out large shows the wait popup with its progress
    // until it ends; smaller ones show nothing, as before. nullptr: never.
    void setWaitIndicator(WaitIndicator* wait) { wait_ = wait; }

    // The most one attachment may bring (bytes). A download is written to
    // its file as it arrives, never held whole; one that passes the limit is
    // ended, leaves no file in ATTACH and stays on the list of missing ones
    // marked too large, so only 再取得 by hand (DownloadMissing) tries it again.
    static constexpr long long kDefaultLimit = 1024LL * 1024 * 1024;
    void setLimit(long long bytes) { limit_ = bytes > 0 ? bytes : kDefaultLimit; }
    // The `local` a missing entry holds when its download passed the limit.
    static constexpr const char* kTooLargeMark = "(too large)";

    // Removes the temporary files of unfinished downloads from the ATTACH
    // folder `folder`; a finished file never has such a name. Returns how
    // many were removed.
    static int RemoveStaleDownloads(const std::string& folder);

    // `names` is the record's Tenpu: attachment names (CP932) separated by
    // commas, as the service gave them; each goes back to the service whole,
    // one GET per name, its query values escaped with EscapeQueryValue. The local copy is named
    // after the part of the name behind its last "\", "/" or ":" (converted to UTF-8), so it always
    // lands directly in ATTACH, and never replaces an existing file. A file
    // appears only once its whole download has arrived with a 2xx status; the
    // AttachIndex then records it for the message `toUser`/`toNo`.
    // `msg` receives "HOST未設定", "接続エラー" or a text naming an attachment
    // that could not be saved (or an index that cannot be read) for the last
    // failure, and is left as it is when nothing failed. An attachment that
    // could not be had goes on the list of missing ones (the file
    // ATTACH/.missing) until a download of it succeeds or the service says it
    // no longer has it (404).
    void DownloadTenpu(const std::string& host, const std::string& toUser, const std::string& toNo,
                       const std::string& names, std::string& msg);

    // The same for a message already held, whose downloads may have been cut
    // short: only the names AttachIndex::find finds no file for (the lookup
    // of the attachment window) are downloaded. `byHand`: the user's 再取得,
    // which also tries one that passed the limit before.
    void DownloadMissing(const std::string& host, const std::string& toUser,
                         const std::string& toNo, const std::string& names, std::string& msg,
                         bool byHand = false);

    // Downloads again every attachment on the list of missing ones, but
    // those that failed since the last call (they were just tried).
    void RetryMissing(const std::string& host, std::string& msg);
    // The names (CP932) of that message's attachments on the list of missing ones.
    std::vector<std::string> MissingOf(const std::string& toUser, const std::string& toNo) const;

    static constexpr const char* kMissingFileName = ".missing";

  private:
    void download(const std::string& host, const std::string& toUser, const std::string& toNo,
                  const std::string& names, bool onlyMissing, std::string& msg,
                  bool byHand = false);
    bool tooLargeBefore(const std::string& toUser, const std::string& toNo,
                        const std::string& name) const;
    // One GET into a hidden file in `folder`, flushed to disk, then given the
    // path `local` chosen for `name` (or, should that be taken meanwhile,
    // another free one). Returns the path written, or "" with `answer` and
    // `why` saying what stopped it.
    enum class Stop { None, TooLarge, CannotWrite };
    std::string fetchInto(const std::string& url, const std::string& folder,
                          const std::string& name, std::string local, HttpResult& answer,
                          Stop& why);

    // One streamed GET, with the popup while it is large.
    HttpResult get(const std::string& url, const HttpTransport::ContentSink& sink);

    ServiceClient& client_;
    std::string startDir_;
    long long limit_ = kDefaultLimit;
    // One index for the downloader's life, so its file is read again only
    // when it has changed.
    AttachIndex index_;
    // Attachments of held messages whose download failed.
    AttachIndex missing_;
    // Those that failed since the last RetryMissing (key: toUser TAB toNo TAB name).
    std::set<std::string> failedNow_;
    WaitIndicator* wait_ = nullptr;
};

}  // namespace vm
