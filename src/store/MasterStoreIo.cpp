// Loading and saving Master.dat.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "MasterStore.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/AtomicFile.h"
#include "store/LineReader.h"
#include "store/MasterLine.h"

namespace vm {
namespace {

// Lines are handed to the disk in blocks of this size.
constexpr size_t kWriteBlock = 1 << 20;
// Shorter lines (trimmed) hold no record worth keeping.
constexpr size_t kMinLineLength = 8;

}  // namespace

std::string MasterStore::masterPath() const {
    return startDir_ + "/Data/Master.dat";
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
    LineReader in;
    if (!in.open(path.c_str())) {
        readFailed_ = true;
        msg = texts().cannotRead + path;
        return false;
    }
    resetTable();
    // Size the table for the file at once instead of moving every row each
    // time it doubles. A record's line is rarely under 64 bytes; reserved
    // rows that are never used cost address space, not memory.
    const size_t rows = std::min<size_t>(static_cast<size_t>(st.st_size) / 64, kMaxRecords);
    table_.reserve(rows + kGrowBy + 1);
    dupes_.reserve(rows);
    std::string_view line;
    while (in.next(line)) loadLine(line);
    if (in.failed()) {
        // Half a table would replace the whole file at the next save.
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

void MasterStore::loadLine(std::string_view line) {
    size_t consumed = 0;
    TArMastData& r = table_[count_];
    try {
        if (ParseMasterLine(line, r, consumed) && !isDeleted(count_)) {
            if (count_ < kMaxRecords) {
                appendRow(nullptr);
                return;
            }
            if (overflow_.empty()) WriteLog(texts().tableFull);
            overflow_.emplace_back(line);
        }
    } catch (const std::exception&) {
        WriteLog("ERROR : " + std::string(line.substr(consumed)));
    }
    // A dropped line leaves nothing behind in the free row.
    for (std::string& s : r) s.clear();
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
        std::string buf;
        buf.reserve(kWriteBlock + 64 * 1024);
        int written = 0;
        for (int row = 0; row < count_; ++row) {
            if (isDeleted(row)) continue;
            const size_t start = buf.size();
            AppendMasterLine(buf, table_[row], row);
            if (TrimmedLength(std::string_view(buf).substr(start)) < kMinLineLength) {
                buf.resize(start);
                continue;
            }
            buf.append("\r\n");
            ++written;
            if (buf.size() >= kWriteBlock) {
                if (!out.write(buf)) return fail();
                buf.clear();
            }
        }
        for (const std::string& line : overflow_) {
            buf.append(line).append("\r\n");
            ++written;
        }
        if (!out.write(buf) || !out.commit()) return fail();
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
    if (fetchUnfinished_) {
        // The records are in Master.dat; the mark must outlive the save.
        if (!journal_.replace({ReceiveJournal::FetchMarkLine(true)}))
            WriteLog("SaveMaster: cannot rewrite " + journal_.path());
        return;
    }
    // Everything the journal held is in Master.dat now. Should this fail,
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
