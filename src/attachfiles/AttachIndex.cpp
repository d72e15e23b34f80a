/*
 * Remembers, in a text file inside the attachment folder, which local file belongs to which
 * attachment of which message. Lookups and changes go through entries(), which parses the file
 * again only when its stat data differ from the last reading. A change writes the whole file anew
 * through AtomicFile and leaves the cache to notice it on the next call. When the index cannot be
 * read, changes are refused. find() falls back on the folder's contents when no entry leads to a
 * file.
 */
#include "AttachIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "LocalNames.h"
#include "store/AtomicFile.h"

namespace vm {
namespace {

// One field per TAB-separated column, one entry per line: "\" escapes the
// bytes that would end a field. Byte-wise both ways, so a trail byte 5C of a
// two-byte character comes back as it was.
std::string EscapeColumn(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Undoes EscapeColumn. A lone "\" at the end is kept, and "\" before a character other than t, n
// or r gives that character, which covers "\\". An escaped column holds no raw TAB, so load() can
// split a line first and unescape afterwards.
std::string UnescapeColumn(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        const char c = s[++i];
        out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c);
    }
    return out;
}

// False when the file exists but cannot be read to its end.
bool ReadWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file counts as read, with empty text; any other failure to open it does not.
    if (fd < 0) return errno == ENOENT;
    char buf[16 * 1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        // A read interrupted by a signal is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // n is 0 only at the end of the file; after a failed read it is negative, and text may hold
    // just a part.
    return n == 0;
}

// stat follows links, so a link to a regular file passes; folders do not.
bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names come in no particular order and include "." and "..", which find() drops through
// IsFile. A folder that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) out.emplace_back(e->d_name);
    ::closedir(d);
    return out;
}

}  // namespace

AttachIndex::AttachIndex(std::string folder, std::string fileName)
    : folder_(std::move(folder)), fileName_(std::move(fileName)) {}

std::string AttachIndex::path() const {
    return folder_ + "/" + fileName_;
}

bool AttachIndex::unreadable() const {
    // Called for its effect: it brings unreadable_ up to date with the file on disk.
    entries();
    return unreadable_;
}

std::vector<AttachIndex::Entry> AttachIndex::load() const {
    std::vector<Entry> entries;
    std::string text;
    // An index that exists but cannot be read (whole) is unknown, not empty.
    unreadable_ = !ReadWhole(path(), text);
    if (unreadable_) return entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read.
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        std::vector<std::string> cols;
        size_t from = 0;
        // Each TAB closes one column and the rest of the line is the last, so an entry has exactly
        // three TABs. Lines skipped below also vanish from the file at the next rewrite, which
        // writes only parsed entries.
        for (size_t tab; (tab = line.find('\t', from)) != std::string_view::npos; from = tab + 1)
            cols.push_back(UnescapeColumn(line.substr(from, tab - from)));
        cols.push_back(UnescapeColumn(line.substr(from)));
        // A line that is not four columns is no entry.
        if (cols.size() != 4 || cols[3].empty()) continue;
        entries.push_back(Entry{cols[0], cols[1], cols[2], cols[3]});
    }
    return entries;
}

// The reference is to the cache, whose contents may be replaced by a later call.
const std::vector<AttachIndex::Entry>& AttachIndex::entries() const {
    struct stat st {};
    FileStamp now;
    now.read = true;
    // The stamp is taken before the file is read. Should the file change in between, the older
    // stamp is stored and the next call sees a difference and reads again.
    now.exists = ::stat(path().c_str(), &st) == 0;
    if (now.exists) {
        now.dev = st.st_dev;
        now.ino = st.st_ino;
        now.size = st.st_size;
        now.mtime = st.st_mtim;
    }
    const bool same = stamp_.read && stamp_.exists == now.exists && stamp_.dev == now.dev &&
                      stamp_.ino == now.ino && stamp_.size == now.size &&
                      stamp_.mtime.tv_sec == now.mtime.tv_sec &&
                      stamp_.mtime.tv_nsec == now.mtime.tv_nsec;
    if (!same) {
        unreadable_ = false;
        cache_ = now.exists ? load() : std::vector<Entry>{};
        stamp_ = now;
    }
    return cache_;
}

// An earlier entry for the same user, number and name is replaced, because rewrite() drops it
// before adding this one.
bool AttachIndex::record(const std::string& toUser, const std::string& toNo,
                         const std::string& name, const std::string& localName) {
    const Entry add{toUser, toNo, name, localName};
    return rewrite(toUser, toNo, name, &add);
}

bool AttachIndex::forget(const std::string& toUser, const std::string& toNo,
                         const std::string& name) {
    const std::vector<Entry>& now = entries();
    if (unreadable_) return false;
    // Without a matching entry nothing is written and the result is still true. After a match it
    // returns at once, since rewrite() may reload the cache this loop walks.
    for (const Entry& e : now)
        if (e.toUser == toUser && e.toNo == toNo && e.name == name)
            return rewrite(toUser, toNo, name, nullptr);
    return true;
}

bool AttachIndex::rewrite(const std::string& toUser, const std::string& toNo,
                          const std::string& name, const Entry* add) {
    std::string text;
    const std::vector<Entry>& now = entries();
    // Going on would replace the file with one that lacks all the entries that could not be read.
    if (unreadable_) return false;
    const auto line = [](const Entry& e) {
        return EscapeColumn(e.toUser) + "\t" + EscapeColumn(e.toNo) + "\t" + EscapeColumn(e.name) +
               "\t" + EscapeColumn(e.local) + "\n";
    };
    for (const Entry& e : now)
        if (e.toUser != toUser || e.toNo != toNo || e.name != name) text += line(e);
    if (add) text += line(*add);
    AtomicFile file(path());
    // The steps stop at the first failure, so commit() runs only after everything was written.
    return file.open() && file.write(text) && file.commit();
}

std::string AttachIndex::find(const std::string& toUser, const std::string& toNo,
                              const std::string& name) const {
    // Local names that belong to other attachments. If "a.txt" is recorded for message 5, a search
    // for an unrecorded "a.txt" of message 6 must not return that file.
    std::set<std::string> claimed;
    for (const Entry& e : entries()) {
        if (e.toUser == toUser && e.toNo == toNo && e.name == name) {
            const std::string p = folder_ + "/" + e.local;
            // A recorded name with a "/" could lead out of the folder and is passed over. If the
            // recorded file is gone, the search goes on with the fallbacks below.
            if (e.local.find('/') == std::string::npos && IsFile(p)) return p;
        } else {
            claimed.insert(e.local);
        }
    }
    // No entry led to a file: the attachment's own local name is tried first, then a stamped form
    // of it, provided exactly one unclaimed file matches.
    const std::string own = LocalAttachName(name);
    if (!claimed.count(own) && IsFile(folder_ + "/" + own)) return folder_ + "/" + own;
    std::string found;
    for (const std::string& file : FilesIn(folder_)) {
        if (claimed.count(file) || !IsStampedName(file, own) || !IsFile(folder_ + "/" + file))
            continue;
        if (!found.empty()) return {};  // several: which one is this message's is unknown
        found = folder_ + "/" + file;
    }
    return found;
}

}  // namespace vm
