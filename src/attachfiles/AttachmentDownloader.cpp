/*
 * Fetches the attachments of received messages over HTTP into ATTACH and keeps two lists beside
 * them: which local file holds which attachment, and which attachments are still missing. The
 * public calls end in download(), which picks a local name for each attachment and has fetchInto()
 * stream the answer into a temporary file that is renamed once complete. The outcome then updates
 * both lists and the caller's message. Failures are also noted in failedNow_, so RetryMissing()
 * belongs after the fetches of a pass: it skips what has just failed, then clears the set.
 */
#include "AttachmentDownloader.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "AttachIndex.h"
#include "LocalNames.h"
#include "core/Cp932.h"
#include "core/Dbcs.h"
#include "core/JString.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "protocol/ServiceAddress.h"

namespace vm {
namespace {

// Paths are UTF-8 on disk; the trace holds CP932.
void LogPath(const std::string& prefix, const std::string& utf8Path) {
    WriteLog(prefix + Utf8ToCp932(utf8Path));
}

// write() may take only part of the bytes, so the loop goes on from where it stopped. An
// interrupted call is repeated; a return of 0 counts as failure, or the loop could spin for ever.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Gives `from` the name `to` unless `to` exists; never replaces a file.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL means the file system lacks the flag, ENOSYS that the kernel lacks the call. Other
    // errors return with errno intact, because fetchInto() tells a taken name by EEXIST.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that rename: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    // A failed unlink does not matter here: the file already has its final name, and the leftover
    // temporary name is cleared by a later RemoveStaleDownloads().
    return true;
}

// The tabs keep the fields apart: "ab" with "1" and "a" with "b1" would otherwise give one key.
// download() and RetryMissing() must build it alike, or the failures of a pass are not recognised.
std::string Key(const std::string& toUser, const std::string& toNo, const std::string& name) {
    return toUser + "\t" + toNo + "\t" + name;
}

const std::string& CannotSaveText() {
    static const std::string s =
        jp("添付ファイルを保存できませんでした (次の取得で再取得します) : ");
    return s;
}
const std::string& NotServedText() {
    static const std::string s = jp("添付ファイルはサイトにありません : ");
    return s;
}
// Whole megabytes, rounded down: a limit of 1572864 bytes reads as 1 MB.
std::string TooLargeText(long long limit) {
    return jp("添付ファイルが大きすぎるため保存しませんでした (上限 ") +
           std::to_string(limit / (1024 * 1024)) + jp(" MB、再取得で取り直せます) : ");
}
const std::string& IndexUnreadableText() {
    static const std::string s = jp("添付ファイルの索引を読み込めません (上書きせずに残します) : ");
    return s;
}

constexpr char kTempPrefix[] = ".download-";
// sizeof counts the closing NUL, hence the - 1: the prefix is 10 characters, a whole temporary
// name 16.
constexpr size_t kTempPrefixSize = sizeof kTempPrefix - 1;

// mkstemp's names: the prefix and six letters or digits. Every name a
// finished download gets holds a "_" (GetUniqName), so none looks like this.
bool IsTempName(std::string_view file) {
    if (file.size() != kTempPrefixSize + 6 || file.substr(0, kTempPrefixSize) != kTempPrefix)
        return false;
    for (char c : file.substr(kTempPrefixSize)) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

AttachmentDownloader::AttachmentDownloader(ServiceClient& client, std::string startDir)
    : client_(client),
      startDir_(std::move(startDir)),
      index_(AttachFolder(startDir_)),
      missing_(AttachFolder(startDir_), kMissingFileName) {
    // A run that was killed in mid-download leaves its temporary file behind. The sweep goes by
    // name alone, so it must not run while a download is writing to this folder.
    RemoveStaleDownloads(AttachFolder(startDir_));
}

int AttachmentDownloader::RemoveStaleDownloads(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    // Names are gathered first and removed after closedir(), since deleting entries during
    // readdir() leaves it unspecified what the rest of the reading returns.
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d))
        if (IsTempName(e->d_name)) stale.emplace_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : stale) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat, not stat: a symbolic link with such a name is left alone, as a directory is.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) != 0) continue;
        LogPath("Remove : ", path);
        ++removed;
    }
    return removed;
}

HttpResult AttachmentDownloader::get(const std::string& url,
                                     const HttpTransport::ContentSink& sink) {
    if (!wait_) return client_.transport().getInto(url, sink, {});
    WaitIndicator* wait = wait_;
    bool shown = false;
    // The popup comes up only once the download is known to be large.
    const ProgressSink progress = [wait, &shown](const TransferProgress& p) {
        if (!shown && IsLargeTransfer(p)) {
            wait->showWait(texts().waitCaption);
            shown = true;
        }
        // Once open, the popup gets each later report, whether or not that one alone would count
        // as large.
        if (shown) wait->showProgress(p);
    };
    HttpResult answer = client_.transport().getInto(url, sink, progress);
    if (shown) wait->closeWait();
    return answer;
}

// Returns the path of the finished file, or "" on failure. The caller then needs both outputs:
// `why` gives a local reason, `answer` the HTTP result. `local` is taken by value because a later
// attempt may replace it.
std::string AttachmentDownloader::fetchInto(const std::string& url, const std::string& folder,
                                            const std::string& name, std::string local,
                                            HttpResult& answer, Stop& why) {
    why = Stop::None;
    // In the same folder as the final file, since neither a rename nor a hard link can cross file
    // systems. mkstemp fills in the six X's in place.
    std::string temp = folder + "/" + kTempPrefix + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = Stop::CannotWrite;
        return {};
    }
    // Written as it comes: an attachment of any size, or one without end,
    // never sits whole in memory, and stops at the limit.
    long long received = 0;
    const HttpTransport::ContentSink sink = [&](std::string_view bytes) {
        // Counted before writing, so the block that crosses the limit is not written: with a limit
        // of 100, blocks of 60 and 50 leave 60 bytes and stop at 110. Exactly 100 still passes.
        received += static_cast<long long>(bytes.size());
        if (received > limit_) why = Stop::TooLarge;
        if (why == Stop::None && !WriteAll(fd, bytes)) why = Stop::CannotWrite;
        return why == Stop::None;
    };
    answer = get(url, sink);
    if (answer.ok) WriteLog("HTTP Get OK");
    // On the disk before it gets its name: a power cut must not leave an
    // empty or partial file under a finished name.
    if (answer.ok && why == Stop::None && ::fsync(fd) != 0) why = Stop::CannotWrite;
    const bool written = answer.ok && why == Stop::None;
    // close() stands first so that the descriptor is released on failure too. Its own error counts
    // as a failed write, though `why` stays None; download() sees that case as an ok answer with
    // nothing saved.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return {};
    }
    // Another program may have taken the chosen name meanwhile: choose again,
    // and say so, so the trace names the file written.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            local = GetUniqName(folder, name);
            LogPath("local:", local);
        }
        if (MoveNoReplace(temp, local)) return local;
        // Only a taken name is worth another try; any other error would meet the next name as
        // well.
        if (errno != EEXIST) break;
    }
    ::unlink(temp.c_str());
    return {};
}

// Does not look whether a file is already held: a name fetched twice is stored twice, and the
// index then points to the newer copy.
void AttachmentDownloader::DownloadTenpu(const std::string& host, const std::string& toUser,
                                         const std::string& toNo, const std::string& names,
                                         std::string& msg) {
    WriteLog("DownloadTenpu ");
    download(host, toUser, toNo, names, false, msg);
}

void AttachmentDownloader::DownloadMissing(const std::string& host, const std::string& toUser,
                                           const std::string& toNo, const std::string& names,
                                           std::string& msg, bool byHand) {
    WriteLog("DownloadTenpu (missing)");
    download(host, toUser, toNo, names, true, msg, byHand);
}

void AttachmentDownloader::RetryMissing(const std::string& host, std::string& msg) {
    // A copy of the list, because download() adds and drops entries of missing_ while the loop
    // runs. Each entry is thus tried at most once per call.
    const std::vector<AttachIndex::Entry> entries = missing_.all();
    if (!entries.empty()) WriteLog("DownloadTenpu (again)");
    for (const AttachIndex::Entry& e : entries)
        if (!failedNow_.count(Key(e.toUser, e.toNo, e.name)))
            download(host, e.toUser, e.toNo, e.name, true, msg);
    failedNow_.clear();
}

// In the missing list the `local` field holds either the intended local name or this mark, never
// the path of a finished file.
bool AttachmentDownloader::tooLargeBefore(const std::string& toUser, const std::string& toNo,
                                          const std::string& name) const {
    for (const AttachIndex::Entry& e : missing_.all())
        if (e.toUser == toUser && e.toNo == toNo && e.name == name) return e.local == kTooLargeMark;
    return false;
}

std::vector<std::string> AttachmentDownloader::MissingOf(const std::string& toUser,
                                                         const std::string& toNo) const {
    std::vector<std::string> names;
    for (const AttachIndex::Entry& e : missing_.all())
        if (e.toUser == toUser && e.toNo == toNo) names.push_back(e.name);
    return names;
}

// Each name is handled on its own, and one failure does not stop the rest. `msg` ends up with the
// text of the last problem and is left untouched when there was none, so the caller must clear it
// beforehand.
void AttachmentDownloader::download(const std::string& host, const std::string& toUser,
                                    const std::string& toNo, const std::string& names,
                                    bool onlyMissing, std::string& msg, bool byHand) {
    const Texts& t = texts();
    if (host.empty()) {
        msg = t.hostMisettei;
        WriteLog(msg);
        return;
    }
    const std::string folder = AttachFolder(startDir_);
    LogPath("", folder);
    ::mkdir(folder.c_str(), 0777);

    std::string rest = names;
    std::string name;
    while (!rest.empty()) {
        GetToken(",", rest, name);
        if (name.empty()) continue;
        try {
            if (onlyMissing) {
                // One that passed the limit is fetched again only when asked.
                if (!byHand && tooLargeBefore(toUser, toNo, name)) continue;
                const std::string held = index_.find(toUser, toNo, name);
                if (!held.empty()) {
                    LogPath("held:", held);
                    // The file turned up after all, so the entry is dropped without a request.
                    missing_.forget(toUser, toNo, name);
                    continue;
                }
            }
            const std::string localName = LocalAttachName(name);
            const std::string local = GetUniqName(folder, localName);
            LogPath("local:", local);
            // Each value is escaped, or a "&" or "=" in a file name would split the query.
            const std::string query = "FILE=" + EscapeQueryValue(name) +
                                      "&TOUSER=" + EscapeQueryValue(toUser) +
                                      "&TONO=" + EscapeQueryValue(toNo);
            const std::string url = client_.url(host, kWbTenpu) + query;
            WriteLog("url:" + url);
            // A host that is not a plain host name would send the request elsewhere.
            HttpResult answer;
            Stop why = Stop::None;
            std::string saved;
            if (IsPlainHost(host)) saved = fetchInto(url, folder, localName, local, answer, why);
            if (saved.empty()) {
                // Tested first: a transfer cut off by our own sink need not have an ok answer, and
                // would otherwise be reported as a connection error.
                if (why == Stop::TooLarge) {
                    msg = TooLargeText(limit_) + name;
                    failedNow_.insert(Key(toUser, toNo, name));
                    // The mark in place of a local name makes RetryMissing() pass over this one,
                    // while a request by hand still fetches it.
                    if (!missing_.record(toUser, toNo, name, kTooLargeMark))
                        LogPath("Cannot Write : ", missing_.path());
                } else if (answer.httpStatus == 404) {
                    // Not served any more: nothing to try again.
                    msg = NotServedText() + name;
                    missing_.forget(toUser, toNo, name);
                } else {
                    // An ok answer with nothing saved means the failure was on this side, as does
                    // CannotWrite; the rest is put down to the connection.
                    msg = answer.ok || why == Stop::CannotWrite ? CannotSaveText() + name
                                                                : t.setsuzokuError;
                    failedNow_.insert(Key(toUser, toNo, name));
                    if (!missing_.record(toUser, toNo, name, localName))
                        LogPath("Cannot Write : ", missing_.path());
                }
                WriteLog(msg);
            } else {
                // The index keeps the bare name, so the folder and its slash are cut off below:
                // "/x/ATTACH/a.txt" with the 9 characters of "/x/ATTACH" gives "a.txt".
                LogPath("Save OK : ", saved);
                // Without the entry the file may still be found by its name;
                // an index that cannot be read is never replaced.
                if (index_.unreadable()) {
                    msg = IndexUnreadableText() + Utf8ToCp932(index_.path());
                    WriteLog(msg);
                } else if (!index_.record(toUser, toNo, name, saved.substr(folder.size() + 1))) {
                    LogPath("Cannot Write : ", index_.path());
                }
                // Last, after the index entry: if the program dies in between, the attachment is
                // still listed as missing, and the next retry finds the held file and drops the
                // entry.
                missing_.forget(toUser, toNo, name);
            }
        } catch (...) {
            // Caught per name, so an exception costs this attachment only and the loop goes on
            // with the next.
            WriteLog("ERROR : " + name);
        }
    }
}

}  // namespace vm
