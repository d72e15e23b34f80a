/*
 * Keeps a journal of text lines, each ended by CR LF, in the file at path_, and builds and parses
 * the tagged lines that go into it. An append first cuts off an unfinished last line, then writes
 * its batch and reports success only after fsync. Reading returns the complete lines and says
 * whether an unfinished one followed them. The CR LF is thus the sign that a line is whole, so a
 * line handed in must not contain one itself.
 */
#include "ReceiveJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/TextRoutines.h"
#include "store/AtomicFile.h"

namespace vm {
namespace {

// "a/b" gives "a", and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A new or renamed file's name must reach the disk as well as its data.
void SyncFolderOf(const std::string& path) {
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// write may take only part of the data, so the loop goes on with the rest. A return of 0 counts as
// failure, which keeps the loop from spinning.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Appends to `out`, which may hold a part of the file when this returns false.
bool ReadAll(int fd, std::string& out) {
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Reads size() bytes at `at`; false on an I/O error or a short file.
bool ReadAt(int fd, std::string& out, off_t at) {
    // pread leaves the file offset alone and may return less than asked, hence the running count.
    for (size_t got = 0; got < out.size();) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, at + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// Cuts a torn last line off an open journal; false on an I/O error. Read
// from the end back to the last CR LF, so an append does not read the
// whole journal.
bool CutTornTail(int fd) {
    constexpr off_t kBlock = 64 * 1024;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return false;
    std::string block;
    for (off_t end = size; end > 0;) {
        // For a size of 100000 the first block starts at 34464; without a CR LF in it, the next
        // one covers 0 up to 34465, sharing one byte.
        const off_t from = std::max<off_t>(0, end - kBlock);
        block.resize(size_t(end - from));
        if (!ReadAt(fd, block, from)) return false;
        if (const size_t crlf = block.rfind("\r\n"); crlf != std::string::npos) {
            // The 2 steps over the CR LF itself; a file that already ends there is not truncated.
            const off_t keep = from + off_t(crlf) + 2;
            return keep == size || ::ftruncate(fd, keep) == 0;
        }
        // The whole file has been searched. Without this stop, end would stay at 1 and the loop
        // would never finish.
        if (from == 0) break;
        end = from + 1;  // a CR LF across the edge is seen in the next block
    }
    // No CR LF anywhere: the file is a single unfinished line and is emptied.
    return size == 0 || ::ftruncate(fd, 0) == 0;
}

}  // namespace

bool ReceiveJournal::append(const std::vector<std::string>& lines) {
    return append(lines.size(), [&](size_t i) { return std::string_view(lines[i]); });
}

// `line` is called in index order, and its view is used up before the next call, so it may reuse
// one buffer. On false, some lines of the batch may already be in the file.
bool ReceiveJournal::append(size_t count, const std::function<std::string_view(size_t)>& line) {
    if (count == 0) return true;
    struct stat st {};
    // lstat looks at a link itself, so a link is refused like a folder or a pipe. Whether the file
    // existed decides if its folder needs a sync at the end.
    const bool existed = ::lstat(path_.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) return false;
    // Opened for reading as well, because CutTornTail reads the end of the file.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Short lines go out together in blocks; a long one goes out as it lies.
    constexpr size_t kBlock = size_t(1) << 20;
    std::string block;
    // The second seek is needed because ftruncate does not move the offset: writing at the old end
    // would leave a gap of zero bytes.
    bool ok = CutTornTail(fd) && ::lseek(fd, 0, SEEK_END) >= 0;
    for (size_t i = 0; ok && i < count; ++i) {
        const std::string_view l = line(i);
        // A line too long for any block meets this condition too, so the lines before it are
        // written first and the order holds.
        if (block.size() + l.size() + 2 > kBlock) {
            ok = WriteAll(fd, block);
            block.clear();
        }
        if (l.size() + 2 > kBlock) {
            ok = ok && WriteAll(fd, l) && WriteAll(fd, "\r\n");
        } else {
            block.append(l).append("\r\n");
        }
    }
    ok = ok && WriteAll(fd, block) && ::fsync(fd) == 0;
    // close stands on the left so that it runs even after a failure.
    ok = (::close(fd) == 0) && ok;
    if (ok && !existed) SyncFolderOf(path_);
    return ok;
}

bool ReceiveJournal::read(std::vector<std::string>& lines, bool& torn) const {
    lines.clear();
    torn = false;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    // A journal that does not exist reads as an empty one.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
    std::string all;
    const bool ok = ReadAll(fd, all);
    ::close(fd);
    if (!ok) return false;
    size_t start = 0;
    // "A\r\nB\r\nC" yields A and B and sets torn; the C is not handed out, and the file is left as
    // it is.
    for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.emplace_back(all, start, end - start);
    torn = start < all.size();
    return true;
}

bool ReceiveJournal::remove() {
    // A file already gone counts as removed.
    if (::unlink(path_.c_str()) == 0 || errno == ENOENT) return true;
    return false;
}

bool ReceiveJournal::replace(const std::vector<std::string>& lines) {
    std::string data;
    for (const std::string& line : lines) data.append(line).append("\r\n");
    AtomicFile file(path_);
    return file.open() && file.write(data) && file.commit();
}

bool ReceiveJournal::moveAside(const std::string& aside) {
    // rename replaces a file already lying at `aside`.
    if (::rename(path_.c_str(), aside.c_str()) != 0) return false;
    SyncFolderOf(path_);
    return true;
}

namespace {
constexpr std::string_view kAsked = "ASKED";
constexpr std::string_view kHeld = "HELD";
// A Master.dat line as MakeMasterLine writes it: 23 fields, 22 TABs.
constexpr int kLineTabs = 22;

// The rest of `line` after "<tag><TAB>", or false.
bool AfterTag(std::string_view line, std::string_view tag, std::string_view& rest) {
    // The size test keeps the index in range, and the TAB test rejects a longer tag that merely
    // starts with this one.
    if (!line.starts_with(tag) || line.size() == tag.size() || line[tag.size()] != '\t')
        return false;
    rest = line.substr(tag.size() + 1);
    return true;
}
}  // namespace

std::string ReceiveJournal::FetchMarkLine(bool asked) {
    std::string line(kFetchTag);
    line.append("\t").append(asked ? kAsked : kHeld);
    return line;
}

bool ReceiveJournal::ParseFetchMark(std::string_view line, bool& asked) {
    // Compares whole lines, so a mark with anything after it is refused and `asked` stays
    // untouched.
    if (line == FetchMarkLine(true)) {
        asked = true;
        return true;
    }
    if (line == FetchMarkLine(false)) {
        asked = false;
        return true;
    }
    return false;
}

std::string ReceiveJournal::FeedbackLine(std::string_view fromDate, std::string_view kakuninbi) {
    std::string line(kFeedbackTag);
    // Escaping keeps a TAB inside fromDate from being taken for the separator that
    // ParseFeedbackLine looks for.
    line.append("\t").append(EscapeField(fromDate)).append("\t").append(EscapeField(kakuninbi));
    return line;
}

bool ReceiveJournal::ParseFeedbackLine(std::string_view line, std::string& fromDate,
                                       std::string& kakuninbi) {
    std::string_view rest;
    if (!AfterTag(line, kFeedbackTag, rest)) return false;
    const size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) return false;
    fromDate = UnescapeField(rest.substr(0, tab));
    kakuninbi = UnescapeField(rest.substr(tab + 1));
    return true;
}

// Both arguments go in as they are, so they must already be escaped master lines; `before` needs
// exactly 22 TABs, or ParseChangeLine splits in the wrong place.
std::string ReceiveJournal::ChangeLine(std::string_view before, std::string_view after) {
    std::string line(kChangeTag);
    line.append("\t").append(before).append("\t").append(after);
    return line;
}

bool ReceiveJournal::ParseChangeLine(std::string_view line, std::string_view& before,
                                     std::string_view& after) {
    std::string_view rest;
    if (!AfterTag(line, kChangeTag, rest)) return false;
    // Every TAB inside a field is escaped: the 23rd TAB ends the first line.
    size_t at = 0;
    // Runs 23 times and leaves `at` one past the separator: with a `before` of 50 bytes the TAB is
    // at 50 and `at` ends as 51.
    for (int tabs = 0; tabs <= kLineTabs; ++tabs, ++at) {
        at = rest.find('\t', at);
        if (at == std::string_view::npos) return false;
    }
    // Both results are views into `line` and last only as long as its bytes. The fields of `after`
    // are not counted.
    before = rest.substr(0, at - 1);
    after = rest.substr(at);
    return true;
}

namespace {
// Erase and moved lines share this layout and differ only in the tag.
std::string Tagged(std::string_view tag, std::string_view before) {
    std::string line(tag);
    line.append("\t").append(before);
    return line;
}
}  // namespace

std::string ReceiveJournal::EraseLine(std::string_view before) {
    return Tagged(kEraseTag, before);
}

// Checks the tag alone; whatever follows it is returned as a view, still escaped.
bool ReceiveJournal::ParseEraseLine(std::string_view line, std::string_view& before) {
    return AfterTag(line, kEraseTag, before);
}

std::string ReceiveJournal::MovedLine(std::string_view before) {
    return Tagged(kMovedTag, before);
}

bool ReceiveJournal::ParseMovedLine(std::string_view line, std::string_view& before) {
    return AfterTag(line, kMovedTag, before);
}

}  // namespace vm
