#include "MasterStore.h"

#include <algorithm>
#include <stdexcept>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/MasterLine.h"

namespace vm {
namespace {

const std::string& DeletedFolder() {
    return texts().folderNames[kDeleted];
}
const std::string& InboxFolder() {
    return texts().folderNames[kInbox];
}
const std::string& ReadFolder() {
    return texts().folderNames[kRead];
}

// `rows` in table order, each once: a row given twice is changed once.
std::vector<int> EachOnce(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

MasterStore::MasterStore(std::string startDir)
    : MasterStore(std::move(startDir), "Data/Master.dat", "Data/Master.journal") {}

MasterStore::MasterStore(std::string startDir, const std::string& masterFile,
                         const std::string& journalFile)
    : startDir_(std::move(startDir)),
      masterPath_(startDir_ + "/" + masterFile),
      dupes_(table_),
      journal_(startDir_ + "/" + journalFile) {
    resetTable();
}

// The extra row past the capacity is the free one the next append writes into: capacity 2000 gives
// rows 0 to 2000. An empty index matches an empty table, hence dupesFiled_ is true here. erased_
// is left alone, so records emptied for good stay known across a reload.
void MasterStore::resetTable() {
    table_.reset();
    table_.resize(kInitialCapacity + 1);
    count_ = 0;
    capacity_ = kInitialCapacity;
    dupes_.clear();
    dupesFiled_ = true;
    overflow_.clear();
}

const DuplicateIndex& MasterStore::dupes() const {
    if (!dupesFiled_) {
        dupes_.clear();
        dupes_.reserve(static_cast<size_t>(count_));
        for (int row = 0; row < count_; ++row) dupes_.add(row);
        dupesFiled_ = true;
    }
    return dupes_;
}

bool MasterStore::appendRow(std::string* msg) {
    if (count_ >= kMaxRecords) {
        if (msg) *msg = texts().tableFull;
        WriteLog(texts().tableFull);
        return false;
    }
    char buf[12];
    const std::string_view recNo = FormatRecNoInto(buf, count_);
    table_.set(count_, slot::RecNo, recNo);
    takeRow();
    return true;
}

void MasterStore::takeRow() {
    if (dupesFiled_) dupes_.add(count_);
    ++count_;
    if (count_ == capacity_) {
        // Row numbers are 16-bit: the table never needs more than the
        // largest row plus the pending one.
        capacity_ = std::min(capacity_ + kGrowBy, kMaxRecords);
        table_.resize(capacity_ + 1);
    }
}

bool MasterStore::appendPending(std::string* msg) {
    // Tested before the copy, because pending_ is emptied below and a refusal after that would
    // lose the record.
    if (count_ >= kMaxRecords) return appendRow(msg);  // refuses; the pending record stays
    table_.assignSlots(count_, pending_);
    pending_.clear();
    return appendRow(msg);
}

void MasterStore::setSlot(int row, int slotIndex, std::string value) {
    if (row < 0 || row >= table_.size()) throw std::out_of_range("MasterStore::setSlot: row");
    if (slotIndex < 0 || slotIndex >= slot::Count)
        throw std::out_of_range("MasterStore::setSlot: slot");
    // Rows from count_ on are not in the index, so only a counted row is refiled. It is taken out
    // under its old value before the slot changes and put back under the new one.
    const bool keyed = dupesFiled_ && row < count_ && DuplicateIndex::NamesDelivery(slotIndex);
    if (keyed) dupes_.remove(row);
    table_.set(row, slotIndex, value);
    if (keyed) dupes_.add(row);
}

bool MasterStore::isDeleted(int row) const {
    return table_.folderOf(row) == kDeleted;
}

bool MasterStore::isErased(int row) const {
    if (!isDeleted(row)) return false;
    const RecordView r = table_[row];
    for (int i = 0; i <= slot::Last; ++i)
        if (i != slot::Folder && !r[i].empty()) return false;
    return true;
}

bool MasterStore::CheckShutokuzumi(RecordView rec) {
    if (!dupes().contains(rec) &&
        (erased_.empty() || !erased_.contains(DuplicateIndex::CopyKey(rec))) &&
        !(knownElsewhere_ && knownElsewhere_(rec)))
        return false;
    WriteLog(texts().shutokuzumi + std::string(rec[slot::FromDate]));
    return true;
}

bool MasterStore::AddMaster(RecordView rec, std::string* msg) {
    WriteLog(".AddMaster");
    if (count_ >= kMaxRecords) return appendRow(msg);  // refuses; nothing is written
    if (!FitsMasterLine(rec)) return refuseTooLong(msg);
    table_.assignSlots(count_, rec);
    return appendRow(msg);
}

void MasterStore::applyRow(int row, RecordView after) {
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i)
        if (table_[row][i] != after[i]) setSlot(row, i, std::string(after[i]));
}

void MasterStore::noteErased(RecordView rec) {
    // The service answers a copy once more at the next fetch (or at every
    // GET); that must not bring it back, in this run or a later one.
    std::string key = DuplicateIndex::CopyKey(rec);
    if (key.empty()) return;
    std::string kept;
    AppendMasterLine(kept, DuplicateIndex::CopyOnly(rec), 0);
    erased_.insert_or_assign(std::move(key), ReceiveJournal::EraseLine(kept));
}

std::string MasterStore::eraseRow(int row) {
    const std::string line = ReceiveJournal::EraseLine(identityLine(row));
    noteErased(table_[row]);
    emptyRow(row);
    return line;
}

void MasterStore::emptyRow(int row) {
    if (dupesFiled_) dupes_.remove(row);
    table_.clearRow(row);
    if (dupesFiled_) dupes_.add(row);
    table_.set(row, slot::Folder, DeletedFolder());
}

bool MasterStore::RemoveRows(const std::vector<int>& rows) {
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (int row : rows) lines.push_back(ReceiveJournal::MovedLine(identityLine(row)));
    const bool journalled = journalChanges(lines);
    for (int row : rows) emptyRow(row);
    return journalled;
}

bool MasterStore::refuseTooLong(std::string* msg) {
    WriteLog(texts().recordTooLong);
    if (msg) *msg = texts().recordTooLong;
    return false;
}

bool MasterStore::ChangeSlot(int row, int slotIndex, std::string value) {
    if (row < 0 || row >= count_) throw std::out_of_range("MasterStore::ChangeSlot: row");
    TArMastData after;
    std::string refusal;
    try {
        after.assign(table_[row]);
        after.set(slotIndex, value);
    } catch (const std::length_error&) {
        // More than a record holds (2 GiB): no line could either.
        refuseTooLong(&refusal);
    }
    if (refusal.empty() && !FitsMasterLine(after)) refuseTooLong(&refusal);
    if (!refusal.empty()) {
        if (view_) view_->changeNotJournalled(refusal);
        return false;
    }
    const bool journalled = journalChanges({changeLine(row, after)});
    setSlot(row, slotIndex, std::move(value));
    return journalled;
}

std::vector<int> MasterStore::SakujoMessage(const std::vector<int>& rows, std::string& msg) {
    WriteLog(".SakujoMessage");
    std::vector<int> done;
    // One journal write for the whole selection, before anything goes on.
    std::vector<std::string> lines;
    for (int row : EachOnce(rows)) {
        if (row < 0 || row >= count_) {
            WriteLog("ERROR ");
            continue;
        }
        if (isErased(row)) continue;
        try {
            if (isDeleted(row)) {
                // Deleting from the deleted folder empties the record for good.
                lines.push_back(eraseRow(row));
            } else {
                TArMastData after(table_[row]);
                after.set(slot::Folder, DeletedFolder());
                lines.push_back(changeLine(row, after));
                table_.set(row, slot::Folder, DeletedFolder());
            }
            done.push_back(row);
        } catch (...) {
            WriteLog("ERROR ");
        }
    }
    // The status bar shows msg: it says when the journal could not take it.
    const bool journalled = writeJournal(lines);
    if (!done.empty()) {
        msg = FormatCount(texts().sakujoKanryo, int(done.size()));
        if (!journalled) msg += " | " + ChangeNotJournalledText();
    } else {
        msg = texts().sakujoShippai;
    }
    return done;
}

std::vector<int> MasterStore::ChangeFolder(const std::string& folderName,
                                           const std::vector<int>& rows) {
    WriteLog("ChangeFolder:" + folderName);
    std::vector<int> moved;
    std::vector<TArMastData> afters;
    std::vector<std::string> lines;
    // 送信待ち is entered only through the compose window and left only by
    // being sent, opened again or deleted: a waiting message moved to 送信箱
    // would look sent and never go, and a received one moved in would go
    // out at the next fetch to addressees the user never chose.
    const std::string& outbox = texts().folderNames[kOutbox];
    if (folderName == outbox) return moved;
    for (int row : EachOnce(rows)) {
        if (!holds(row) || table_[row][slot::Folder] == folderName ||
            table_[row][slot::Folder] == outbox)
            continue;
        TArMastData& after = afters.emplace_back(table_[row]);
        after.set(slot::Folder, folderName);
        if (folderName == InboxFolder()) after.set(slot::Kakuninbi, texts().midoku);
        lines.push_back(changeLine(row, after));
        moved.push_back(row);
    }
    journalChanges(lines);
    for (size_t i = 0; i < moved.size(); ++i) applyRow(moved[i], afters[i]);
    return moved;
}

bool MasterStore::SetKakuninbi(int row) {
    if (!holds(row)) return false;
    const RecordView r = table_[row];
    WriteLog(".SetKakuninbi :" + std::string(r[slot::Kakuninbi]));
    if (!r[slot::Kakuninbi].empty() && r[slot::Kakuninbi] != texts().midoku) return false;
    // The user's own messages are not read by being shown: a sent record
    // waits for the recipient's confirmation, a draft stays a draft, and a
    // message of 送信待ち stays there until it is sent.
    const auto& folders = texts().folderNames;
    if (r[slot::Folder] == folders[kSent] || r[slot::Folder] == folders[kDraft] ||
        r[slot::Folder] == folders[kOutbox])
        return false;
    const std::string stamp = NowStamp();
    TArMastData after(r);
    after.set(slot::Kakuninbi, stamp);
    after.set(slot::Folder, ReadFolder());
    // A stamp lost by a kill would send a second confirmation at the next
    // display: no confirmation goes out before the stamp is on the disk.
    if (!writeJournal({changeLine(row, after)})) {
        if (view_) view_->changeNotJournalled(StampNotJournalledText());
        return false;
    }
    applyRow(row, after);
    if (sendFeedBack_) WriteLog(sendFeedBack_(row));
    return true;
}

FolderCounts MasterStore::CountFolders() const {
    FolderCounts counts{};
    for (int row = 0; row < count_; ++row) {
        const int id = table_.folderOf(row);
        // A record deleted for good is no message any more.
        if (id < 0 || (id == kDeleted && isErased(row))) continue;
        ++counts[static_cast<size_t>(id)];
    }
    return counts;
}

FolderCounts MasterStore::CountUnread() const {
    FolderCounts counts{};
    for (int row = 0; row < count_; ++row) {
        const int id = table_.folderOf(row);
        // The id test comes first because -1, a folder outside the table, would otherwise become a
        // huge index.
        if (id >= 0 && table_.unreadReceived(row)) ++counts[static_cast<size_t>(id)];
    }
    return counts;
}

FolderCounts MasterStore::CountKensuu() {
    WriteLog(".CountKensuu");
    const FolderCounts counts = CountFolders();
    if (view_) view_->countsChanged(counts);
    return counts;
}

}  // namespace vm
