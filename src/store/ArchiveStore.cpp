/*
 * Moves message records between the main table and one file per year under Data/Archive, in both
 * directions, so that a stop at any step can be finished later. A move first writes its records to
 * the archive journal, then stores them at the destination, then takes them out of the source, and
 * only then drops the journal. In between a record may be in both places, and Reconcile uses the
 * journal to decide which copy goes. While the journal file exists, new moves are refused. Loaded
 * years are cached in memory, and an index of record keys built from the years lets the table ask
 * whether a record is already archived.
 */
#include "ArchiveStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/AtomicFile.h"
#include "store/DuplicateIndex.h"
#include "store/MasterLine.h"

namespace vm {
namespace {

// Direction words of a journal line: IN is table to year, OUT is year to table. The word tells
// Reconcile which side is the source and so loses its copy when both sides hold the record.
constexpr std::string_view kIn = "IN";
constexpr std::string_view kOut = "OUT";

const std::string& FolderName(FolderId id) {
    return texts().folderNames[static_cast<size_t>(id)];
}

// Pads to four digits, because the result is both the stem of the year's files and the year field
// of a journal line, and YearOf reads exactly four digits back.
std::string YearName(int year) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", year);
    return buf;
}

// "IN<TAB>2024<TAB>naming line" and back.
std::string MoveLine(std::string_view dir, int year, RecordView rec) {
    // The naming line goes last: ParseMoveLine splits at the first two tabs only, so tabs inside
    // it do no harm.
    std::string line(dir);
    line.append("\t").append(YearName(year)).append("\t").append(MasterStore::NamingLine(rec));
    return line;
}

// One parsed journal line. The record only has to carry enough for HeldRow to find its copies in
// the table and in the year.
struct MoveEntry {
    bool in = false;
    int year = 0;
    TArMastData rec;
};

// False for a line with fewer than two tabs, an unknown direction, no usable year or an unparsable
// record; `e` may then be partly filled. In "IN<TAB>2024<TAB>..." the tabs are at 2 and 7, so the
// year is the four characters from position 3.
bool ParseMoveLine(std::string_view line, MoveEntry& e) {
    const size_t a = line.find('\t');
    if (a == std::string_view::npos) return false;
    const size_t b = line.find('\t', a + 1);
    if (b == std::string_view::npos) return false;
    const std::string_view dir = line.substr(0, a);
    if (dir != kIn && dir != kOut) return false;
    e.in = dir == kIn;
    e.year = YearOf(line.substr(a + 1, b - a - 1));
    size_t consumed = 0;
    try {
        // An exception from the parser counts as a bad line, so that one such line does not keep
        // Reconcile from handling the others.
        return e.year > 0 && ParseMasterLine(line.substr(b + 1), e.rec, consumed);
    } catch (const std::exception&) {
        return false;
    }
}

const std::string& DamagedText() {
    static const std::string s =
        jp(" を読み込めません (壊れているか読めないファイルです)。書き換えずに残し、"
           "この年への移動と戻しはしません");
    return s;
}

}  // namespace

// 0 means no usable year. "2024/05/01" and a bare "2024" give 2024; "20240501", "0999/01/01" and
// "24/05/01" give 0.
int YearOf(std::string_view fromDate) {
    if (fromDate.size() < 4) return 0;
    int year = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (fromDate[i] < '0' || fromDate[i] > '9') return 0;
        year = year * 10 + (fromDate[i] - '0');
    }
    // Four digits alone are accepted because file names and journal lines pass just the year.
    if (fromDate.size() > 4 && fromDate[4] != '/') return 0;
    return year >= 1000 ? year : 0;
}

// Both hooks capture this object, so it must stay at its address while they are set, and the table
// must outlive it.
ArchiveStore::ArchiveStore(MasterStore& table, std::string startDir)
    : table_(table),
      startDir_(std::move(startDir)),
      journal_(startDir_ + "/Data/Archive/Archive.journal") {
    table_.setKnownElsewhere([this](RecordView rec) { return Holds(rec); });
    table_.setMakeRoom([this](int incoming) { MakeRoom(incoming); });
}

// Takes the hooks back; otherwise the table would call into a destroyed object.
ArchiveStore::~ArchiveStore() {
    table_.setKnownElsewhere({});
    table_.setMakeRoom({});
}

std::string ArchiveStore::yearPath(int year) const {
    return startDir_ + "/Data/Archive/" + YearName(year) + ".dat";
}

std::string ArchiveStore::keysPath(int year) const {
    return startDir_ + "/Data/Archive/" + YearName(year) + ".keys";
}

std::string ArchiveStore::journalPath() const {
    return journal_.path();
}

// Ascending and without duplicates: the years with a file on disk, joined by loaded years that
// hold records but may have no file yet. A missing folder sets `ec` and yields no entries.
std::vector<int> ArchiveStore::Years() const {
    std::set<int> years;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(startDir_ + "/Data/Archive", ec)) {
        const std::string name = entry.path().filename().string();
        // Eight characters are four digits and ".dat", which leaves out the journal and key files
        // beside the years.
        if (name.size() == 8 && name.ends_with(".dat"))
            if (const int y = YearOf(name.substr(0, 4)); y > 0 && YearName(y) == name.substr(0, 4))
                years.insert(y);
    }
    for (const auto& [year, loaded] : years_)
        if (loaded.store->MasterCount() > 0) years.insert(year);
    return {years.begin(), years.end()};
}

// Reads a year at its first use and returns the cached one afterwards. A damaged year is cached
// too, so callers test `damaged` before they change or save it. `msg` is set only by the call that
// reads a damaged file, not by later calls that find it in the cache.
ArchiveStore::LoadedYear& ArchiveStore::load(int year, std::string& msg) {
    auto it = years_.find(year);
    if (it != years_.end()) return it->second;
    const std::string name = YearName(year);
    LoadedYear loaded;
    // Each year is a MasterStore of its own with its own journal, separate from Archive.journal,
    // which covers moves between stores.
    loaded.store = std::make_unique<MasterStore>(startDir_, "Data/Archive/" + name + ".dat",
                                                 "Data/Archive/" + name + ".journal");
    std::string readMsg;
    loaded.store->ReadMaster(readMsg);
    // A year is written by this program alone: a line it never writes means
    // the file was damaged, and a save would drop that line for good.
    loaded.damaged = loaded.store->readFailed() || loaded.store->irregularLines() > 0;
    if (loaded.damaged) {
        msg = jp("アーカイブ ") + yearPath(year) + DamagedText();
        WriteLog(msg);
    }
    return years_.emplace(year, std::move(loaded)).first->second;
}

// nullptr when the year is neither loaded nor on disk; the check keeps a mere question from
// caching an empty year. A damaged year is still returned, with what could be read. The pointer
// belongs to this store and dies when a failed save drops the year from the cache.
const MasterStore* ArchiveStore::Year(int year, std::string& msg) {
    struct stat st {};
    if (!years_.contains(year) && ::stat(yearPath(year).c_str(), &st) != 0) return nullptr;
    return load(year, msg).store.get();
}

// Tells only of years already loaded; one not read yet gives false.
bool ArchiveStore::damaged(int year) const {
    const auto it = years_.find(year);
    return it != years_.end() && it->second.damaged;
}

// The row stays in place, so the other row numbers a caller holds remain valid while it empties
// several in turn.
void ArchiveStore::emptyYearRow(MasterStore& year, int row) {
    // As a deletion for good leaves it: empty, in 削除済み, not saved.
    for (int s = slot::First; s <= slot::Last; ++s) year.setSlot(row, s, {});
    year.setSlot(row, slot::Folder, FolderName(kDeleted));
}

// Rewrites the year's whole key file, one escaped key per line, and must follow each successful
// save of the year so that the file matches it. Records with an empty key are left out, as Holds
// could not match them.
bool ArchiveStore::writeKeys(int year, const MasterStore& store) {
    std::string data;
    for (int row = 0; row < store.MasterCount(); ++row) {
        if (store.isErased(row)) continue;
        const std::string key = DuplicateIndex::CopyKey(store.at(row));
        if (!key.empty()) data.append(EscapeField(key)).append("\r\n");
    }
    AtomicFile out(keysPath(year));
    const bool ok = out.open() && out.write(data) && out.commit();
    if (!ok) WriteLog(texts().cannotWrite + keysPath(year));
    // Done even when the file could not be written, so that Holds answers correctly for the rest
    // of this run. Before fileKeys has run there is nothing to update: it will read the files
    // itself.
    if (keysFiled_) {
        // The year's keys as the file now has them.
        std::erase_if(keys_, [year](const auto& kv) { return kv.second == year; });
        for (int row = 0; row < store.MasterCount(); ++row)
            if (!store.isErased(row))
                if (std::string key = DuplicateIndex::CopyKey(store.at(row)); !key.empty())
                    keys_.emplace(std::move(key), year);
    }
    return ok;
}

void ArchiveStore::fileKeys() {
    if (keysFiled_) return;
    // Set before the loop on purpose: writeKeys, called below for a year without a key file, adds
    // to the index only when this is already true.
    keysFiled_ = true;
    for (int year : Years()) {
        std::ifstream in(keysPath(year), std::ios::binary);
        if (!in) {
            // Never written (a copied folder, a failed write): made from the
            // year; a damaged one is asked for what could be read, and gets
            // no file that would outlive its repair.
            std::string msg;
            LoadedYear& y = load(year, msg);
            if (!y.damaged) {
                writeKeys(year, *y.store);
                continue;
            }
            for (int row = 0; row < y.store->MasterCount(); ++row)
                if (std::string key = DuplicateIndex::CopyKey(y.store->at(row)); !key.empty())
                    keys_.emplace(std::move(key), year);
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            // The file is opened in binary, so the CR of each CRLF stays on the line and would
            // become part of the key.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) keys_.emplace(UnescapeField(line), year);
        }
    }
}

// The first call builds the index from all years; later ones only look in memory. A record with an
// empty key is never reported as held.
bool ArchiveStore::Holds(RecordView rec) {
    const std::string key = DuplicateIndex::CopyKey(rec);
    if (key.empty()) return false;
    fileKeys();
    return keys_.contains(key);
}

// Points at the counter in `r` for the reason the record must stay, or nullptr when it may move.
// The first match wins, so a draft without a date counts as a draft and not as undated. The
// pointer is valid only as long as `r`.
int* ArchiveStore::refusal(RecordView rec, MoveResult& r) const {
    const std::string_view folder = rec[slot::Folder];
    if (folder == FolderName(kDraft)) return &r.leftDraft;
    if (folder == FolderName(kDeleted)) return &r.leftDeleted;
    // A message waiting to be sent is as unsent as a draft, and told as what it is.
    if (folder == FolderName(kOutbox)) return &r.leftOutbox;
    if (IsUnreadReceived(rec)) return &r.leftUnread;
    if (folder == FolderName(kSent) && rec[slot::Kakuninbi] == texts().midoku)
        return &r.leftWaiting;
    if (YearOf(rec[slot::FromDate]) == 0) return &r.leftNoYear;
    return nullptr;
}

// Finishes a move from its journal. Each false return leaves the journal where it is, so the work
// can be tried again. Running it twice does no harm: a record already in one place is passed over.
bool ArchiveStore::Reconcile(std::string& msg) {
    msg.clear();
    std::vector<std::string> lines;
    bool torn = false;
    if (!journal_.read(lines, torn)) {
        msg = texts().cannotRead + journal_.path();
        WriteLog(msg);
        return false;
    }
    if (lines.empty()) return journal_.remove();
    WriteLog("ArchiveStore: finishing the move a stop left " + journal_.path());
    // Grouped so that each year is loaded, saved and given its keys once, however many lines name
    // it.
    std::map<int, std::vector<MoveEntry>> byYear;
    for (const std::string& line : lines) {
        MoveEntry e;
        if (ParseMoveLine(line, e))
            byYear[e.year].push_back(std::move(e));
        else
            WriteLog("ERROR : " + line);
    }
    std::vector<int> tableRows;
    int finished = 0;
    for (auto& [year, entries] : byYear) {
        LoadedYear& y = load(year, msg);
        if (y.damaged) return false;  // kept for a start that can read it
        bool changed = false;
        for (const MoveEntry& e : entries) {
            // Held on both sides means the destination was stored but the source not yet cleared.
            // If an IN move stopped before the year was saved, only the table has the record and
            // it stays there; if it stopped after, both have it and the table's row goes.
            const int inTable = table_.HeldRow(e.rec);
            const int inYear = y.store->HeldRow(e.rec);
            if (inTable < 0 || inYear < 0) continue;  // in one place: it stays there
            ++finished;
            if (e.in) {
                tableRows.push_back(inTable);
            } else {
                emptyYearRow(*y.store, inYear);
                changed = true;
            }
        }
        std::string saveMsg;
        if (changed && !y.store->SaveMaster(saveMsg)) {
            msg = saveMsg;
            return false;
        }
        // Also for a year in which nothing changed here: the stop may have come after the year was
        // saved and before its keys were.
        if (!writeKeys(year, *y.store)) {
            msg = texts().cannotWrite + keysPath(year);
            return false;
        }
    }
    // The table's rows go last, when every year named in the journal has been dealt with.
    if (!tableRows.empty() && !table_.RemoveRows(tableRows)) {
        msg = MasterStore::ChangeNotJournalledText();
        return false;
    }
    if (!journal_.remove()) WriteLog("ArchiveStore: cannot remove " + journal_.path());
    msg = FormatCount(jp("中断されたアーカイブの移動 %d 件を終えました"), finished);
    WriteLog(msg);
    return true;
}

// The journal file's mere existence is the test. When it is there, all `asked` rows are counted as
// not written and the caller returns at once.
bool ArchiveStore::unfinished(MoveResult& r, size_t asked) const {
    // A write of an earlier move failed (a full disk): the files on the disk
    // need the start's Reconcile, which reads them as the next start finds
    // them, not as this run holds them.
    struct stat st {};
    if (::stat(journal_.path().c_str(), &st) != 0) return false;
    static const std::string text =
        jp("前のアーカイブの移動を終えられなかったため移動しません (次の起動で終えます)");
    r.leftNotWritten = static_cast<int>(asked);
    r.msg = text;
    WriteLog(text);
    return true;
}

ArchiveStore::MoveResult ArchiveStore::Archive(const std::vector<int>& rows) {
    WriteLog(".Archive");
    return archiveRows(rows);
}

// Rows go to the year of their own date. The year is saved before the table lets go of a row, so
// the record is on disk in at least one place throughout.
ArchiveStore::MoveResult ArchiveStore::archiveRows(const std::vector<int>& rows) {
    MoveResult r;
    if (unfinished(r, rows.size())) return r;
    std::map<int, std::vector<int>> byYear;
    for (int row : rows) {
        // Rows out of range or already erased are skipped without being counted under a reason.
        if (row < 0 || row >= table_.MasterCount() || table_.isErased(row)) continue;
        const RecordView rec = table_.at(row);
        if (int* reason = refusal(rec, r)) {
            ++*reason;
            continue;
        }
        byYear[YearOf(rec[slot::FromDate])].push_back(row);
    }
    std::vector<std::string> lines;
    for (auto it = byYear.begin(); it != byYear.end();) {
        auto& [year, yearRows] = *it;
        LoadedYear& y = load(year, r.msg);
        // A damaged year has no room, so none of its rows go. With room for 3 and 5 rows asked,
        // the first 3 move and 2 are counted in leftYearUnusable.
        const int room = y.damaged ? 0 : MasterStore::kMaxRecords - y.store->MasterCount();
        if (static_cast<int>(yearRows.size()) > room) {
            r.leftYearUnusable += static_cast<int>(yearRows.size()) - std::max(room, 0);
            yearRows.resize(static_cast<size_t>(std::max(room, 0)));
        }
        if (yearRows.empty()) {
            // Years left without rows are dropped here, so the loops below see only years that
            // have something to move and were loaded above.
            it = byYear.erase(it);
            continue;
        }
        for (int row : yearRows) lines.push_back(MoveLine(kIn, year, table_.at(row)));
        ++it;
    }
    if (lines.empty()) {
        describe(r, true);
        return r;
    }
    ::mkdir((startDir_ + "/Data").c_str(), 0777);  // already there is fine
    ::mkdir((startDir_ + "/Data/Archive").c_str(), 0777);
    auto notWritten = [&](size_t n) { r.leftNotWritten += static_cast<int>(n); };
    // Nothing has been changed yet, so a journal that cannot be written simply leaves all rows in
    // the table.
    if (!journal_.replace(lines)) {
        for (const auto& [year, yearRows] : byYear) notWritten(yearRows.size());
        describe(r, true);
        r.msg += " | " + texts().cannotWrite + journal_.path();
        return r;
    }
    // Each `stopped` check returns between two phases without removing the journal: here nothing
    // has moved, at 2 the records are in both places, at 3 the source has been dealt with.
    // Reconcile handles all three.
    if (stopped(1)) return r;
    bool keysWritten = true;
    std::vector<int> moved;
    for (auto& [year, yearRows] : byYear) {
        MasterStore& y = *years_.at(year).store;
        for (int row : yearRows) y.AddMaster(table_.at(row));
        std::string saveMsg;
        if (!y.SaveMaster(saveMsg)) {
            // The file holds what it held: so must the year in memory.
            years_.erase(year);
            notWritten(yearRows.size());
            r.msg = saveMsg;
            continue;
        }
        // writeKeys stands first in the condition so that it runs for this year even when an
        // earlier year's keys failed.
        keysWritten = writeKeys(year, y) && keysWritten;
        r.perYear[year] = static_cast<int>(yearRows.size());
        moved.insert(moved.end(), yearRows.begin(), yearRows.end());
    }
    if (stopped(2)) return r;
    r.moved = static_cast<int>(moved.size());
    // Without the MOVED lines a start would find them in Master.dat too: the
    // archive journal stays so the next start (or move) finishes the move.
    const bool journalled = moved.empty() || table_.RemoveRows(moved);
    if (stopped(3)) return r;
    // A failed key file also keeps the journal, because Reconcile then writes the keys again.
    if (journalled && keysWritten) journal_.remove();
    describe(r, true);
    return r;
}

// The mirror of archiveRows for one year; `yearRows` are row numbers in that year. A non-empty
// `folder` replaces the folder of the returned records, an empty one keeps what the year has.
ArchiveStore::MoveResult ArchiveStore::MoveBack(int year, const std::vector<int>& yearRows,
                                                const std::string& folder) {
    WriteLog(".MoveBack " + YearName(year));
    MoveResult r;
    const int asked = static_cast<int>(yearRows.size());
    if (unfinished(r, yearRows.size())) return r;
    LoadedYear& y = load(year, r.msg);
    if (y.damaged) {
        r.leftYearUnusable = asked;
        return r;
    }
    MasterStore& ys = *y.store;
    std::vector<int> rows;
    for (int row : yearRows)
        if (row >= 0 && row < ys.MasterCount() && !ys.isErased(row)) rows.push_back(row);
    const int room = MasterStore::kMaxRecords - table_.MasterCount();
    if (static_cast<int>(rows.size()) > room) {
        r.leftNotWritten = static_cast<int>(rows.size()) - room;
        rows.resize(static_cast<size_t>(room));
        r.msg = texts().tableFull;
    }
    if (rows.empty()) return r;
    std::vector<std::string> lines;
    for (int row : rows) lines.push_back(MoveLine(kOut, year, ys.at(row)));
    if (!journal_.replace(lines)) {
        r.leftNotWritten += static_cast<int>(rows.size());
        r.msg = texts().cannotWrite + journal_.path();
        return r;
    }
    if (stopped(1)) return r;
    std::vector<int> added;
    for (int row : rows) {
        // A copy, so that the new folder does not touch the year's row before the table has the
        // record on disk.
        TArMastData rec(ys.at(row));
        if (!folder.empty()) rec.set(slot::Folder, folder);
        if (!table_.AddMaster(rec, &r.msg)) break;
        added.push_back(table_.MasterCount() - 1);
    }
    // All or nothing: if the third of 5 rows is refused, the 2 already added are taken out again
    // and all 5 count as not written. The year is still unchanged, so the journal is no longer
    // needed.
    if (added.size() < rows.size() || !table_.JournalRows(added)) {
        // On no disk in the table: they stay in the year alone.
        table_.RemoveRows(added);
        journal_.remove();
        r.leftNotWritten += static_cast<int>(rows.size());
        if (r.msg.empty()) r.msg = texts().cannotWrite + table_.journalPath();
        return r;
    }
    if (stopped(2)) return r;
    // Only now, with the rows journalled in the table, may the year lose its copies.
    for (int row : rows) emptyYearRow(ys, row);
    std::string saveMsg;
    const bool saved = ys.SaveMaster(saveMsg);
    // Not saved: the file still holds them, and the journal stays so the
    // next start (or move) takes them out of it.
    if (!saved) years_.erase(year);
    // `saved` must be tested first: after a failed save the erase above has destroyed the store
    // `ys` refers to.
    const bool keysWritten = saved && writeKeys(year, ys);
    if (stopped(3)) return r;
    if (keysWritten) journal_.remove();
    // Counted as moved even when the year could not be saved, since the table holds them; the
    // save's message is added to the text.
    r.moved = static_cast<int>(rows.size());
    r.perYear[year] = r.moved;
    describe(r, false);
    if (!saved) r.msg += " | " + saveMsg;
    return r;
}

// Builds the one-line report and logs it. With 3 moved, 1 from 2023 and 2 from 2024, and one draft
// left: "アーカイブへ移動 : 3 件 (2023年 1 件, 2024年 2 件) / 移動しなかったもの: 草稿 1 件".
void ArchiveStore::describe(MoveResult& r, bool into) const {
    std::string text = FormatCount(
        into ? jp("アーカイブへ移動 : %d 件") : jp("アーカイブから戻す : %d 件"), r.moved);
    std::string years;
    for (const auto& [year, n] : r.perYear)
        years += (years.empty() ? "" : ", ") + YearName(year) + jp("年 ") + std::to_string(n) +
                 jp(" 件");
    if (!years.empty()) text += " (" + years + ")";
    // The order here is the order in the report. A new counter in MoveResult needs a line here, or
    // its rows go unmentioned.
    const std::pair<int, const char*> reasons[] = {
        {r.leftDraft, "草稿"},
        {r.leftDeleted, "削除済み"},
        {r.leftOutbox, "送信待ち"},
        {r.leftUnread, "未読"},
        {r.leftWaiting, "開封確認待ち"},
        {r.leftNoYear, "日付なし"},
        {r.leftYearUnusable, "年のファイルが使えない"},
        {r.leftNotWritten, "書き込めない"},
    };
    std::string left;
    for (const auto& [n, why] : reasons)
        if (n > 0)
            left += (left.empty() ? "" : ", ") + jp(why) + " " + std::to_string(n) + jp(" 件");
    if (!left.empty()) text += jp(" / 移動しなかったもの: ") + left;
    // A reason given already (a damaged year, a failed write) stays in front.
    r.msg = r.msg.empty() ? text : r.msg + " | " + text;
    WriteLog(r.msg);
}

}  // namespace vm
