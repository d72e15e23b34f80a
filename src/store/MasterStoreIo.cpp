// Loading and saving Master.dat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "MasterStore.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/AtomicFile.h"
#include "store/MasterLine.h"
#include "store/MasterScan.h"

namespace vm {
namespace {

// Lines are handed to the disk in blocks of this size.
constexpr size_t kWriteBlock = 1 << 20;
// A file that grows while it is read is read on in steps of this size.
constexpr size_t kGrowBlock = 1 << 20;
// Shorter lines (trimmed) hold no record worth keeping.
constexpr size_t kMinLineLength = 8;

// Lines on their way to the disk: room handed out by the line, never zeroed
// first, as each line is written straight into it.
class WriteBuffer {
  public:
    explicit WriteBuffer(size_t capacity) : bytes_(new char[capacity]), capacity_(capacity) {}
    // At least n bytes of room past the bytes taken; valid until the next call.
    char* room(size_t n) {
        if (n > capacity_ - size_) {
            const size_t capacity = std::max(capacity_ * 2, size_ + n);
            std::unique_ptr<char[]> grown(new char[capacity]);
            std::memcpy(grown.get(), bytes_.get(), size_);
            bytes_ = std::move(grown);
            capacity_ = capacity;
        }
        return bytes_.get() + size_;
    }
    // The line ending at `end`, in the last room given (with 2 bytes to
    // spare), is taken with its line end.
    void takeLine(char* end) {
        *end++ = '\r';
        *end++ = '\n';
        size_ = size_t(end - bytes_.get());
    }
    size_t size() const { return size_; }
    std::string_view text() const { return {bytes_.get(), size_}; }
    void clear() { size_ = 0; }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    size_t capacity_;
};

// The whole file in one buffer, with one read where it can. False when it
// cannot be opened or read.
bool ReadWholeFile(const std::string& path, LoadedBytes& out) {
    out = LoadedBytes();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // One more byte than the file holds, so the end is seen in the same pass.
    LoadedBytes buf(ok ? static_cast<size_t>(st.st_size) + 1 : 0);
    size_t got = 0;
    while (ok) {
        if (got == buf.capacity()) {  // it grew meanwhile
            LoadedBytes more(buf.capacity() + kGrowBlock);
            std::memcpy(more.writable(), buf.data(), got);
            buf = std::move(more);
        }
        const ssize_t n = ::read(fd, buf.writable() + got, buf.capacity() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    buf.setSize(got);
    out = std::move(buf);
    return true;
}

}  // namespace

std::string MasterStore::masterPath() const {
    return masterPath_;
}

bool MasterStore::ReadMaster(std::string& msg) {
    WriteLog("ReadMaster");
    msg = texts().masterNone;
    const std::string path = masterPath();
    WriteLog(path);
    // A save killed midway left its temporary file, as large as the table.
    if (AtomicFile::RemoveStale(path))
        WriteLog("ReadMaster: removed the unfinished save " + path + ".tmp");

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
    resetTable();
    if (!loadFile(path)) {
        // Half a table would replace the whole file at the next save; a file
        // the spans cannot reach is kept untouched the same way.
        resetTable();
        readFailed_ = true;
        msg = texts().cannotRead + path;
        return false;
    }
    readFailed_ = false;

    msg = FormatCount(texts().yomikomiKanryo, count_);
    WriteLog(msg);
    if (view_) view_->masterLoaded(msg);
    CountKensuu();
    return true;
}

bool MasterStore::loadFile(const std::string& path) {
    // The file in one buffer, each line then cut where it lies: its slots
    // are spans of the loaded bytes.
    LoadedBytes bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    // The table was emptied first (resetTable), so no row reads the bytes it
    // held; emptying it again would hand back and fault in its first rows.
    table_.loaded() = std::move(bytes);
    dupesFiled_ = false;
    const LoadedBytes& loaded = table_.loadedBytes();
    irregularLines_ = loaded.size() > 0 && loaded.data()[loaded.size() - 1] != '\n' ? 1 : 0;
    ScanLines(table_.loadedBytes().data(), table_.loadedBytes().size(),
              [this](const LineCut& cut) { loadLine(cut); });
    return true;
}

void MasterStore::loadLine(const LineCut& cut) {
    // Writable: a line's escapes are undone where it lies (CutScannedLine).
    char* data = table_.loaded().writable();
    const size_t begin = cut.begin, end = cut.end;
    try {
        if (count_ >= kMaxRecords) {
            // Beyond the table: the line is kept as read, for SaveMaster.
            const std::string line(data + begin, end - begin);
            TArMastData rec;
            size_t consumed = 0;
            if (ParseMasterLine(line, rec, consumed)) {
                if (overflow_.empty()) WriteLog(texts().tableFull);
                overflow_.push_back(line);
            }
            return;
        }
        // A record in 削除済み is loaded too: only deleting it for good
        // destroys it (the previous program drops such lines when it reads).
        bool numbered = false;
        const bool loaded = table_.cutLoaded(count_, [&](RowSpans& r) {
            if (!CutScannedLine(data, cut, r)) return false;
            // The row's number (appendRow) takes the place of the file's
            // where it fits, as the bytes are ours: no save writes the
            // file's number back (WriteLoadedLine starts at slot 2).
            char buf[12];
            const std::string_view recNo = FormatRecNoInto(buf, count_);
            if (recNo.size() <= r.len[0]) {
                std::memcpy(data + r.loadedStart + r.off[0], recNo.data(), recNo.size());
                r.len[0] = static_cast<std::uint32_t>(recNo.size());
                numbered = true;
            }
            return true;
        });
        if (loaded && numbered)
            takeRow();
        else if (loaded)
            appendRow(nullptr);
        if (!loaded || cut.tabCount < LineCut::kMaxTabs - 1) ++irregularLines_;
        return;
    } catch (const std::exception&) {
        WriteLog("ERROR : " + std::string(data + begin, end - begin));
    }
    ++irregularLines_;
    // A dropped line leaves nothing behind in the free row.
    if (count_ < table_.size()) table_.clearRow(count_);
}

bool MasterStore::SaveMaster(std::string& msg) {
    WriteLog("SaveMaster");
    const std::string dataDir = startDir_ + "/Data";
    ::mkdir(dataDir.c_str(), 0777);  // Already there is fine; other faults show when writing.
    const std::string path = masterPath();
    WriteLog(path);
    auto fail = [&] {
        msg = texts().cannotWrite + path;
        return false;
    };
    if (readFailed_) {
        WriteLog("SaveMaster: the file could not be read at start; it is not replaced");
        return fail();
    }
    try {
        AtomicFile out(path);
        if (!out.open()) return fail();
        WriteBuffer buf(kWriteBlock + 64 * 1024);
        int written = 0;
        for (int row = 0; row < count_; ++row) {
            // A record deleted for good is gone; one in 削除済み is kept.
            if (isErased(row)) continue;
            // A row as it was loaded is written as it was read.
            const RowSpans& spans = table_.spansOf(row);
            char* line;
            char* end;
            if (const size_t room = LoadedLineRoom(spans)) {
                line = buf.room(room + 2);
                end = WriteLoadedLine(line, table_.loadedBytes(), spans, row + 1);
            } else {
                const RecordView rec = table_[row];
                line = buf.room(MasterLineRoom(rec) + 2);
                end = WriteMasterLine(line, rec, row);
            }
            if (TrimmedLength(std::string_view(line, size_t(end - line))) < kMinLineLength)
                continue;
            buf.takeLine(end);
            ++written;
            if (buf.size() >= kWriteBlock) {
                if (!out.write(buf.text())) return fail();
                buf.clear();
            }
        }
        for (const std::string& line : overflow_) {
            buf.takeLine(std::copy(line.begin(), line.end(), buf.room(line.size() + 2)));
            ++written;
        }
        if (!out.write(buf.text()) || !out.commit()) return fail();
        msg = FormatCount(texts().hozonKanryo, written);
        WriteLog(msg);
        settleJournal();
        return true;
    } catch (const std::exception&) {
        return fail();
    }
}

void MasterStore::settleJournal() {
    if (journalUnreadable_ && keptJournal_.empty()) {
        // Never read, so never known to be in Master.dat.
        WriteLog("SaveMaster: the journal could not be read; it is kept " + journal_.path());
        return;
    }
    // The records and changes are in Master.dat now. What must outlive the
    // save: the copies deleted for good (the service may answer them again)
    // and the mark of an unfinished GETDEL.
    std::vector<std::string> kept;
    kept.reserve(erased_.size() + 1);
    for (const auto& [key, line] : erased_) kept.push_back(line);
    if (fetchUnfinished_) kept.push_back(ReceiveJournal::FetchMarkLine(true));
    if (!kept.empty()) {
        if (!journal_.replace(kept)) WriteLog("SaveMaster: cannot rewrite " + journal_.path());
        return;
    }
    // Should this fail,
    // the next start finds those records again and skips them.
    if (!journal_.remove()) WriteLog("SaveMaster: cannot remove " + journal_.path());
}

std::string MasterStore::journalPath() const {
    return journal_.path();
}

std::string MasterStore::MakeMasterLine(int row) const {
    std::string line;
    AppendMasterLine(line, table_.at(row), row);
    return line;
}

}  // namespace vm
