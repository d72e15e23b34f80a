// The receive journal of the master table: writing what arrives, and taking
// it back after a run that ended without saving.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "MasterStore.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "store/MasterLine.h"

namespace vm {
namespace {

const std::string& RecoveredText() {
    static const std::string s = jp("前回保存されなかった受信・送信 %d 件を復元しました");
    return s;
}

const std::string& RecoveredChangesText() {
    static const std::string s = jp("前回保存されなかった変更 %d 件を復元しました");
    return s;
}

// Only the fixed pieces pass through jp, once, on the first call; path and kept are joined in
// exactly as given.
std::string JournalUnreadableText(const std::string& path, const std::string& kept) {
    static const std::string head = jp("受信記録 "), middle = jp(" を読み込めませんでした。\n"),
                             keptAt = jp("中身は消さずに "),
                             tail = jp(" に残してあります。\n新着はサイトに残したまま取得します。");
    return head + path + middle + keptAt + kept + tail;
}

// Where an unreadable journal is kept: its name with the time of the move.
std::string AsidePath(const std::string& journal) {
    const std::tm t = LocalNow();
    char stamp[80];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024 and 01. Zero-padded
    // fields make the kept names sort by time.
    std::snprintf(stamp, sizeof stamp, ".unread-%04d%02d%02d%02d%02d%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return journal + stamp;
}

}  // namespace

// fetchUnfinished_ turns true only once the mark is on disk, so a false return leaves both the
// flag and the caller's state as they were.
bool MasterStore::JournalFetchAsked() {
    if (journalFailed_ || !writeJournal({ReceiveJournal::FetchMarkLine(true)})) return false;
    fetchUnfinished_ = true;
    return true;
}

// If a copy of the answer could not be journalled, writeJournal has set journalFailed_, so HELD is
// refused here and the fetch stays unfinished.
bool MasterStore::JournalFetchHeld() {
    if (journalFailed_ || !writeJournal({ReceiveJournal::FetchMarkLine(false)})) return false;
    fetchUnfinished_ = false;
    return true;
}

bool MasterStore::JournalRows(const std::vector<int>& rows) {
    // One line at a time into one buffer, so a large fetch is not held a
    // second time (and its escaped form a third) on its way to the disk.
    // The buffer is never zeroed: only the bytes a line takes are touched.
    std::unique_ptr<char[]> line;
    size_t room = 0;
    return writeJournal(rows.size(), [&](size_t i) {
        const RecordView rec = table_[rows[i]];
        if (const size_t need = MasterLineRoom(rec); need > room) {
            line.reset(new char[need]);
            room = need;
        }
        return std::string_view(line.get(),
                                size_t(WriteMasterLine(line.get(), rec, rows[i]) - line.get()));
    });
}

bool MasterStore::JournalFeedback(const std::vector<std::pair<std::string, std::string>>& dates) {
    std::vector<std::string> lines;
    lines.reserve(dates.size());
    for (const auto& [fromDate, kakuninbi] : dates)
        lines.push_back(ReceiveJournal::FeedbackLine(fromDate, kakuninbi));
    return writeJournal(lines);
}

const std::string& MasterStore::ChangeNotJournalledText() {
    static const std::string s =
        jp("変更記録 Master.journal に書き込めません (ディスクの空きを確認してください)。"
           "変更は終了時に保存します");
    return s;
}

const std::string& MasterStore::StampNotJournalledText() {
    static const std::string s =
        jp("既読の記録 Master.journal に書き込めないため、既読にせず開封確認も送っていません "
           "(ディスクの空きを確認してください)");
    return s;
}

std::string MasterStore::NamingLine(RecordView rec, int row) {
    // A record with a copy number is named by it alone (see DuplicateIndex);
    // its body need not be written twice.
    std::string line;
    if (DuplicateIndex::CopyKey(rec).empty())
        AppendMasterLine(line, rec, row);
    else
        AppendMasterLine(line, DuplicateIndex::CopyOnly(rec), row);
    return line;
}

std::string MasterStore::identityLine(int row) const {
    return NamingLine(table_[row], row);
}

std::string MasterStore::changeLine(int row, RecordView after) const {
    std::string afterLine;
    AppendMasterLine(afterLine, after, row);
    return ReceiveJournal::ChangeLine(identityLine(row), afterLine);
}

bool MasterStore::journalChanges(const std::vector<std::string>& lines) {
    if (writeJournal(lines)) return true;
    if (view_) view_->changeNotJournalled(ChangeNotJournalledText());
    return false;
}

bool MasterStore::recoverChange(const std::string& line, int& applied) {
    std::string_view beforeLine, afterLine;
    // A record moved out of the table is taken out as one deleted for good
    // is, but its copy is not unwanted: it lives on elsewhere.
    const bool moved = ReceiveJournal::ParseMovedLine(line, beforeLine);
    const bool erase = moved || ReceiveJournal::ParseEraseLine(line, beforeLine);
    if (!erase && !ReceiveJournal::ParseChangeLine(line, beforeLine, afterLine)) return false;
    TArMastData before, after;
    size_t consumed = 0;
    bool parsed = false;
    try {
        parsed = ParseMasterLine(beforeLine, before, consumed) &&
                 (erase || ParseMasterLine(afterLine, after, consumed));
    } catch (const std::exception&) {
    }
    if (!parsed) {
        WriteLog("ERROR : " + line);
        return true;
    }
    // The record as it was before the change; or, when the table has it
    // already changed (a save whose journal could not be removed), as after.
    int row = HeldRow(before);
    if (row < 0 && !erase) row = HeldRow(after);
    if (moved) {
        if (row >= 0) {
            emptyRow(row);
            ++applied;
        }
        return true;
    }
    if (erase) {
        if (row >= 0) {
            eraseRow(row);
            ++applied;
        } else {
            // Gone already (kept from an earlier run): its copy stays unwanted.
            noteErased(before);
        }
        return true;
    }
    if (row < 0) {
        WriteLog("RecoverJournal: no record for the change of " +
                 std::string(before[slot::FromDate]));
        return true;
    }
    // Added back by this recovery while a loaded row holds it as changed:
    // that row is the record, so the one added back goes.
    if (const int loaded = HeldRow(after); loaded >= 0 && loaded != row &&
                                           recoveredRows_.contains(row) &&
                                           !recoveredRows_.contains(loaded)) {
        WriteLog("RecoverJournal: held already as changed " + std::string(after[slot::FromDate]));
        emptyRow(row);
        recoveredRows_.erase(row);
        return true;
    }
    applyRow(row, after);
    ++applied;
    return true;
}

bool MasterStore::writeJournal(const std::vector<std::string>& lines) {
    return writeJournal(lines.size(), [&](size_t i) { return std::string_view(lines[i]); });
}

bool MasterStore::writeJournal(size_t count, const std::function<std::string_view(size_t)>& line) {
    if (count == 0) return true;
    ::mkdir((startDir_ + "/Data").c_str(), 0777);  // already there is fine
    if (journal_.append(count, line)) return true;
    journalFailed_ = true;
    WriteLog(texts().cannotWrite + journal_.path());
    return false;
}

int MasterStore::RecoverJournal(std::string& msg) {
    msg.clear();
    std::vector<std::string> lines;
    bool torn = false;
    if (!journal_.read(lines, torn)) {
        // What it holds may be on no other disk: it is kept, and a GETDEL it
        // may have marked is taken as unfinished.
        journalUnreadable_ = true;
        fetchUnfinished_ = true;
        WriteLog(texts().cannotRead + journal_.path());
        const std::string aside = AsidePath(journal_.path());
        if (journal_.moveAside(aside)) keptJournal_ = aside;
        const std::string kept = keptJournal_.empty() ? journal_.path() : keptJournal_;
        msg = JournalUnreadableText(journal_.path(), kept);
        WriteLog(msg);
        return 0;
    }
    if (lines.empty() && !torn) return 0;
    WriteLog("RecoverJournal " + journal_.path());
    if (torn) WriteLog("RecoverJournal: the unfinished last line is ignored");
    const std::string& sent = texts().folderNames[kSent];
    int changed = 0;
    recoveredRows_.clear();
    TArMastData rec;
    std::string fromDate, kakuninbi;
    bool asked = false;
    for (const std::string& line : lines) {
        if (ReceiveJournal::ParseFetchMark(line, asked)) {
            fetchUnfinished_ = asked;
            continue;
        }
        if (ReceiveJournal::ParseFeedbackLine(line, fromDate, kakuninbi)) {
            for (int row = 0; row < count_; ++row) {
                const RecordView r = table_[row];
                if (r[slot::Folder] == sent && r[slot::Kakuninbi] == texts().midoku &&
                    r[slot::FromDate] == fromDate)
                    setSlot(row, slot::Kakuninbi, kakuninbi);
            }
            continue;
        }
        if (recoverChange(line, changed)) continue;
        size_t consumed = 0;
        rec.clear();
        bool parsed = false;
        try {
            parsed = ParseMasterLine(line, rec, consumed);
        } catch (const std::exception&) {
        }
        if (!parsed) {
            WriteLog("ERROR : " + line);
            continue;
        }
        if (CheckShutokuzumi(rec)) continue;
        std::string refusal;
        // Full: the journal keeps the rest; later changes still apply.
        if (AddMaster(rec, &refusal)) recoveredRows_.insert(count_ - 1);
    }
    const int added = static_cast<int>(recoveredRows_.size());
    recoveredRows_.clear();
    const std::string told = FormatCount(RecoveredText(), added);
    WriteLog(told);
    if (added > 0) msg = told;
    if (changed > 0) {
        const std::string changes = FormatCount(RecoveredChangesText(), changed);
        WriteLog(changes);
        msg += (msg.empty() ? "" : " / ") + changes;
    }
    if (msg.empty()) return 0;
    CountKensuu();
    return added;
}

}  // namespace vm
