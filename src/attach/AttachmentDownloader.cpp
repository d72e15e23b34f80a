/*
 * Fetches the attachments of a message from its host one by one and stores them in the attachment
 * folder under names not yet in use. Each answer is written to a temporary file in that folder and
 * then moved to its final name without replacing anything. A name that fails is logged and the
 * loop goes on with the next, so one call may save some files and still report an error in `msg`.
 */
#include "AttachmentDownloader.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// write may take only part of the bytes, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& bytes) {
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
    // On failure errno is left as the system call set it, because save decides by it whether
    // another name is worth trying.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two mean that the file system or kernel does not know the flag. Other errors, an
    // existing target among them, go straight back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that rename: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    // After link both names belong to the same file, so removing the old one completes the move.
    return true;
}

}  // namespace

std::string LocalAttachName(const std::string& nameCp932) {
    std::string part = AttachmentNamePart(nameCp932);
    // A name with nothing usable left still needs a file name.
    if (part.empty()) return "attachment";
    std::string utf8 = Cp932ToUtf8(part);
    for (char& c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Only ASCII control characters are replaced; the bytes of multi-byte UTF-8 characters are
        // all above 0x7F.
        if (b < 0x20 || b == 0x7F) c = '_';
    }
    return utf8;
}

AttachmentDownloader::AttachmentDownloader(HttpTransport& transport, std::string startDir)
    : transport_(transport), startDir_(std::move(startDir)) {}

// Returns the path of the stored file, or an empty string on failure, with the temporary file
// removed.
std::string AttachmentDownloader::save(const std::string& folder, const std::string& name,
                                       const std::string& bytes) const {
    // The temporary file lies in the target folder because neither a rename nor a hard link can
    // cross file systems.
    std::string temp = folder + "/.download-XXXXXX";
    // mkstemp writes the name it chose back into `temp`, so the later steps work on the real file.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return {};
    const bool written = WriteAll(fd, bytes);
    // close comes first in the condition so that the descriptor is released even after a failed
    // write; it can also report a write error of its own.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return {};
    }
    // Another program may take the chosen name meanwhile: choose again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string local = GetUniqName(folder, name);
        if (MoveNoReplace(temp, local)) return local;
        // Only a name taken in the meantime is worth another try; other errors would come again.
        if (errno != EEXIST) break;
    }
    ::unlink(temp.c_str());
    return {};
}

void AttachmentDownloader::DownloadTenpu(const std::string& host, const std::string& toUser,
                                         const std::string& toNo, const std::string& names,
                                         std::string& msg) {
    const Texts& t = texts();
    WriteLog("DownloadTenpu ");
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
    // The loop ends when `rest` is empty, so it relies on GetToken shortening it each time.
    while (!rest.empty()) {
        GetToken(",", rest, name);
        if (name.empty()) continue;
        // The try block covers one name, so an exception gives up that attachment and not the ones
        // after it.
        try {
            const std::string localName = LocalAttachName(name);
            // The name logged here is only a forecast; save chooses again after the download and
            // may end up with another.
            LogPath("local:", GetUniqName(folder, localName));
            // The host is asked for the name as the message gave it, not for the cleaned local
            // one.
            const std::string query =
                EscapeHighBytes("FILE=" + name + "&TOUSER=" + toUser + "&TONO=" + toNo);
            const std::string url = ServiceUrl(host, kWbTenpu) + query;
            WriteLog("url:" + url);
            // A host that is not a plain host name would send the request elsewhere.
            HttpResult answer;
            if (IsPlainHost(host)) answer = transport_.get(url);
            std::string saved;
            if (answer.ok) {
                WriteLog("HTTP Get OK");
                saved = save(folder, localName, answer.bytes);
            }
            // A failed request and a failed save both leave `saved` empty and give the same
            // message. A later success does not clear it.
            if (saved.empty()) {
                msg = t.setsuzokuError;
                WriteLog(msg);
            } else {
                LogPath("Save OK : ", saved);
            }
        } catch (...) {
            WriteLog("ERROR : " + name);
        }
    }
}

}  // namespace vm
