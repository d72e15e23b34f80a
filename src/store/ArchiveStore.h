#pragma once
// The archive by year: records taken out of the master table into one file
// per year of their FromDate, so the table never fills and old mail stays at
// hand. A year is Data/Archive/<year>.dat in Master.dat's format, read and
// written by the same code: each loaded year is a MasterStore of its own file
// (ReadMaster, AddMaster, SaveMaster's atomic replace), with row numbers of
// its own. A year is loaded on demand (never at start) and kept once loaded.
// A year file that cannot be read, or holds a line this program never writes
// (MasterStore::irregularLines), is damaged: it is reported by name and never
// written again in this run (nothing moves into or out of it); the other
// years work as before.
//
// Files under Data/Archive besides the years:
//   <year>.keys      the copy keys (DuplicateIndex::CopyKey) of the year's
//                    records that have one, EscapeField'd, one a line,
//                    replaced whole after each change of the year. They are
//                    what the duplicate check of a fetch asks (Holds): read
//                    at its first question, not at start (about 60 bytes a
//                    record on the disk; 300,000 records take some 30 MB in
//                    memory). A year without one is loaded once to write it.
//   Archive.journal  the move under way, removed when it is done.
//
// A move never leaves a message in no place, and a start after a kill at
// any moment leaves it in exactly one. Order of writes:
//   into the archive:  1. Archive.journal: "IN<TAB>year<TAB>naming line" for
//                         each record (the naming line of DuplicateIndex: its
//                         copy alone, else the whole record);
//                      2. each year file replaced with its records added,
//                         then its keys file;
//                      3. Master.journal: a MOVED line for each record
//                         (MasterStore::RemoveRows), the rows emptied;
//                      4. Archive.journal removed.
//   back to the table: 1. Archive.journal: "OUT<TAB>year<TAB>naming line";
//                      2. the records appended to the table and journalled
//                         (Master.journal), as a fetch journals;
//                      3. the year file replaced without them, its keys;
//                      4. Archive.journal removed.
// Reconcile, at start after ReadMaster and RecoverJournal, finds
// Archive.journal only after a move that did not finish (then, and only then,
// a start reads archive bodies: the years it names). Each record it names is
// looked up by its identity in the table and in its year: held by both, the
// move is finished (IN: out of the table; OUT: out of the year); held by one,
// it stays there. The years' keys files are written anew, then the journal is
// removed. A move whose write failed keeps its journal, and no move is made
// in that run after it: the next start finishes it from the files.
//
// Not archived (each counted with its reason): drafts, records in 削除済み
// and in 送信待ち (the outbox sends what the table holds),
// unread received messages, sent messages still waiting for their read
// confirmation (GetFeedBack asks the service only for the table's, so such a
// record stays until it has it), records without a year in their FromDate,
// and records whose year is damaged or full (a year holds at most
// MasterStore::kMaxRecords records, as Master.dat does).
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/TextSearch.h"
#include "store/MasterStore.h"
#include "store/ReceiveJournal.h"

namespace vm {

class ArchiveStore {
  public:
    // The automatic pass: from this many records in the table it archives
    // the oldest archivable ones until kRoomDownTo are left.
    static constexpr int kRoomAt = 30000;
    static constexpr int kRoomDownTo = 28000;

    // What a move did, and what it left and why.
    struct MoveResult {
        int moved = 0;
        std::map<int, int> perYear;  // year -> records moved into or out of it
        int leftDraft = 0, leftDeleted = 0, leftUnread = 0, leftWaiting = 0, leftNoYear = 0;
        int leftOutbox = 0;        // in 送信待ち: not sent yet
        int leftYearUnusable = 0;  // its year damaged or full
        int leftNotWritten = 0;    // a file could not be written
        std::string msg;           // for the status bar and the log
        int left() const {
            return leftDraft + leftDeleted + leftUnread + leftWaiting + leftNoYear + leftOutbox +
                   leftYearUnusable + leftNotWritten;
        }
    };
    // A search hit: a row of a year.
    struct Found {
        int year;
        int row;
    };

    // `table` is the run's master table, whose duplicate check from now on
    // also asks Holds, and whose MakeRoomFor runs MakeRoom. `startDir` is the folder holding Data.
    ArchiveStore(MasterStore& table, std::string startDir);
    ~ArchiveStore();
    ArchiveStore(const ArchiveStore&) = delete;
    ArchiveStore& operator=(const ArchiveStore&) = delete;

    // The years that have a file, in order (a look at the folder only).
    std::vector<int> Years() const;
    // The year loaded (on the first call; kept after): nullptr when it has
    // no file and nothing was moved into it. A damaged year is returned with
    // what could be read; msg names its file the first time it is found so.
    const MasterStore* Year(int year, std::string& msg);
    bool damaged(int year) const;
    // Whether the year was loaded in this run (Year, Search, a move).
    bool loaded(int year) const { return years_.contains(year); }
    std::string yearPath(int year) const;
    std::string keysPath(int year) const;
    std::string journalPath() const;

    // At start: finishes or undoes the move a kill left (see above). False
    // (msg says why, and the journal is kept) when a year it names is
    // damaged or a write fails.
    bool Reconcile(std::string& msg);
    // Moves the table's records at `rows` into the years of their FromDate.
    MoveResult Archive(const std::vector<int>& rows);
    // Moves the records at `yearRows` of `year` back into the table, into
    // `folder` (empty: the folder each had). Kakuninbi stays as it is, so no
    // second read confirmation goes out. Refused when the table is full.
    MoveResult MoveBack(int year, const std::vector<int>& yearRows, const std::string& folder);
    // The automatic pass at the limit: when the table's records and the
    // `incoming` ones reach kRoomAt (records emptied in this run not
    // counted), the oldest archivable ones (by FromDate) go until kRoomDownTo
    // are left with the incoming. Rows never move within a load, so when the
    // incoming would not fit in the rows left, the table is saved and loaded
    // anew (renumbered; StoreView::masterLoaded is called). The fetch calls
    // it through MasterStore::MakeRoomFor before it adds anything.
    MoveResult MakeRoom(int incoming = 0);
    // The pass of the setting: archivable records whose FromDate is more
    // than `months` months before `now`.
    MoveResult ArchiveOlderThan(int months, const std::tm& now);
    // The rows of `year` (0: of every year) whose 本文, 件名 or 差出人 holds
    // the word (TextSearch::FoundIn, the table's match rules, over each
    // record; no folded copy is kept); years are loaded as needed. A damaged
    // year is searched in what could be read.
    std::vector<Found> Search(const TextSearch& search, int year, std::string& msg);
    // True when an archived record holds the same copy as `rec` (the
    // duplicate check of a fetch; a record without a copy number is never a
    // fetched copy).
    bool Holds(RecordView rec);

    // For the tests of crash safety: called after each write of a move
    // (1..3 as numbered above) and stops the move there when it returns true,
    // leaving the files as a kill at that moment would.
    void setStopAfter(std::function<bool(int step)> stop) { stopAfter_ = std::move(stop); }

  private:
    struct LoadedYear {
        std::unique_ptr<MasterStore> store;
        bool damaged = false;
    };
    // The year loaded, or nullptr when damaged and `forWriting` (msg set).
    LoadedYear& load(int year, std::string& msg);
    bool writeKeys(int year, const MasterStore& store);
    // True (r says why, all `asked` left) while the journal of a move that
    // could not finish in this run is there.
    bool unfinished(MoveResult& r, size_t asked) const;
    void fileKeys();
    // The archivable test: 0 or the reason's counter in `r` to raise.
    int* refusal(RecordView rec, MoveResult& r) const;
    MoveResult archiveRows(const std::vector<int>& rows);
    // Empties `row` of a year (kept out of its next save).
    static void emptyYearRow(MasterStore& year, int row);
    void describe(MoveResult& r, bool into) const;
    bool stopped(int step) const { return stopAfter_ && stopAfter_(step); }

    MasterStore& table_;
    std::string startDir_;
    std::map<int, LoadedYear> years_;
    // Copy key -> year, filed at the first Holds (keysFiled_).
    std::unordered_map<std::string, int> keys_;
    bool keysFiled_ = false;
    ReceiveJournal journal_;
    std::function<bool(int)> stopAfter_;
};

// The year of a "yyyy/..." FromDate, or 0.
int YearOf(std::string_view fromDate);

}  // namespace vm
