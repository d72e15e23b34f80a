// DispMessages: a fetch answer's records into the table, and the texts that
// tell what a fetch brought (split from FetchOperations.cpp by size).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FetchOperations.h"
#include "core/JString.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/MasterTable.h"

namespace vm {
namespace {

const std::string& NewMessagesText() {
    static const std::string s = jp("新着メッセージ : %d 件");
    return s;
}
const std::string& NoNewMessageText() {
    static const std::string s = jp("新着メッセージなし");
    return s;
}
// Hands the whole pages of [from, to) back to the kernel: bytes of a buffer
// that are done with and never read again (they would read as zeros), so a
// large answer and the records cut from it are not both held whole. A
// kernel that cannot keeps them.
void HandBack(const char* from, const char* to) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

const std::string& TableFullWaitingText() {
    static const std::string s = texts().tableFull + jp("。新着メッセージはサイトに残してあります "
                                                        "(古いメッセージを整理してください)");
    return s;
}

bool DispMessages(std::string body, MasterStore& store, const std::string& host,
                  const TenpuDownloader& download, std::string& msg,
                  const TenpuDownloader& downloadMissing, std::vector<int>* addedRows,
                  int* leftOnSite) {
    WriteLog(".DispMessages :" + LeadingBytes(body, 40));
    // A full table takes old records into the archive first (the rows are
    // numbered anew then, so before any row is noted here); each line may be
    // a message.
    size_t lines = 1;
    for (size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at + 2))
        ++lines;
    store.MakeRoomFor(static_cast<int>(std::min<size_t>(lines, MasterStore::kMaxRecords)));
    const std::string& inbox = texts().folderNames[kInbox];
    // With GETDEL the service has let go of these messages: all of them are
    // on the disk before the first attachment download, which may take long.
    std::vector<int> rows;
    // Rows held before this body whose copy it answers again.
    std::vector<int> heldRows;
    const int firstNew = store.MasterCount();
    std::vector<bool> heldSeen(static_cast<size_t>(firstNew));
    // Each record is read where it lies in the body and copied once, into
    // the table, whose room for them is taken at once.
    RecordBytes lineBytes;
    SlotSpans spans{};
    const RecordView rec(lineBytes, spans);
    int left = 0;
    store.reserveRoom(body.size());
    size_t start = 0;
    // The body's bytes already cut are handed back as the cutting goes
    // (HandBack): the table takes their copy meanwhile. Up to here they were.
    constexpr size_t kHandBackStep = size_t(1) << 20;
    size_t handedBack = 0;
    while (start < body.size()) {
        if (start - handedBack >= kHandBackStep) {
            HandBack(body.data() + handedBack, body.data() + start);
            handedBack = start;
        }
        // Only CR LF ends a line; a lone CR or LF belongs to its column.
        size_t end = body.find("\r\n", start);
        if (end == std::string::npos) end = body.size();
        const std::string_view line =
            TrimmedView(std::string_view(body).substr(start, end - start));
        start = end + 2;
        if (!CutRecordColumns(line, spans)) continue;
        // Columns come escaped as in Master.dat: undone here, in place in
        // the body (the text is never longer), so each slot holds its text.
        if (line.find('\x0C') != std::string_view::npos) {
            char* const at = body.data() + (line.data() - body.data());
            for (int i = slot::First; i <= slot::Last; ++i) {
                SlotSpan& s = spans[size_t(i)];
                if (s.len != 0 && std::memchr(at + s.off, 0x0C, s.len))
                    s.len = static_cast<std::uint32_t>(
                        UnescapeFieldInto(at + s.off, at + s.off, s.len));
            }
        }
        lineBytes.loaded = LoadedBytes::Viewing(line);
        lineBytes.added.clear();
        if (store.CheckShutokuzumi(rec)) {
            const int held = store.HeldRow(rec);
            // A copy answered twice in one body looks for its files once.
            if (held >= 0 && held < firstNew && !heldSeen[held]) {
                heldSeen[held] = true;
                heldRows.push_back(held);
            }
            continue;
        }
        if (left > 0) {
            ++left;  // the table is full: no later copy can be stored either
            continue;
        }
        spans[slot::Folder] = lineBytes.add(inbox);
        std::string refusal;
        if (!store.AddMaster(rec, &refusal)) {
            WriteLog(refusal);
            left = 1;
            continue;
        }
        rows.push_back(store.MasterCount() - 1);
    }
    // The records are in the table: the rest of the body is let go before
    // they are written to the journal.
    std::string().swap(body);
    store.JournalRows(rows);
    const auto fetchFiles = [&](const std::vector<int>& of, const TenpuDownloader& with) {
        for (int row : of) {
            const RecordView r = store.at(row);
            if (r[slot::Tenpu].empty() || !with) continue;
            std::string downloadMsg;
            with(host, std::string(r[slot::ToUser]), std::string(r[slot::ToNo]),
                 std::string(r[slot::Tenpu]), downloadMsg);
            if (!downloadMsg.empty()) WriteLog(downloadMsg);
        }
    };
    fetchFiles(rows, download);
    fetchFiles(heldRows, downloadMissing);
    const int added = static_cast<int>(rows.size());
    if (addedRows) *addedRows = std::move(rows);
    if (leftOnSite) *leftOnSite = left;
    msg = added == 0 ? NoNewMessageText() : NewMessagesMessage(added);
    if (left > 0) msg = added == 0 ? TableFullWaitingText() : msg + " | " + TableFullWaitingText();
    return added > 0;
}

std::string NewMessagesMessage(int count) {
    return FormatCount(NewMessagesText(), count);
}

std::string FolderSummary(const MasterStore& store) {
    return FolderSummary(store.CountFolders());
}

std::string FolderSummary(const FolderCounts& counts) {
    const Texts& t = texts();
    std::string summary;
    for (int i = kInbox; i < kFolderCount; ++i) {
        // An empty outbox is no news; one that holds messages is.
        if (i == kOutbox && counts[i] == 0) continue;
        summary += " " + t.folderNames[i] + " : " + FormatCount(t.kensuu, counts[i]);
    }
    return summary;
}

}  // namespace vm
