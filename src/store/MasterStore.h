#pragma once
// The master table: every message record for the whole run, and Master.dat.
// Rows never move; the message list refers to records by row number only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/TextSearch.h"
#include "store/DuplicateIndex.h"
#include "store/MasterScan.h"
#include "store/MasterTable.h"
#include "store/ReceiveJournal.h"
#include "store/SearchedTexts.h"

namespace vm {

// What the store needs from the windows around it. The windows map their
// list rows to records themselves (MessageListModel::recordRow) and hand the
// store record rows; what a change did comes back as its result.
class StoreView {
  public:
    virtual ~StoreView() = default;
    // After a successful load: select the root node and show the message in
    // the status bar; the loader draws the list when it has chosen its node.
    virtual void masterLoaded(const std::string& msg) = 0;
    // Per-folder counts (CountFolders), for the counts list.
    virtual void countsChanged(const FolderCounts& counts) = 0;
    // A change of a record could not be written to the journal, or was
    // refused (ChangeSlot): `msg` says what follows (the status bar shows it).
    virtual void changeNotJournalled(const std::string& msg) { (void)msg; }
};

class MasterStore {
  public:
    static constexpr int kInitialCapacity = 2000;
    static constexpr int kGrowBy = 100;
    static constexpr int kMaxRecords = 32767;

    // `startDir` is the folder holding Data/Master.dat.
    explicit MasterStore(std::string startDir);
    // A file of Master.dat's format elsewhere under `startDir` (an archive
    // year): `masterFile` and `journalFile` are relative to it.
    MasterStore(std::string startDir, const std::string& masterFile,
                const std::string& journalFile);
    // One table per run; a copy would share the duplicate index's rows.
    MasterStore(const MasterStore&) = delete;
    MasterStore& operator=(const MasterStore&) = delete;

    void setView(StoreView* view) { view_ = view; }
    // Called by SetKakuninbi with the record's row; returns the message to log.
    void setFeedbackSender(std::function<std::string(int row)> send) {
        sendFeedBack_ = std::move(send);
    }

    int MasterCount() const { return count_; }
    // Grows by 100 as the rule says, but never past kMaxRecords.
    int MasterCapacity() const { return capacity_; }
    // Rows 0..capacity are valid; rows >= count are empty until used. The
    // view reads the row where it lies (see RecordView): a slot's view is
    // valid until the next change of the table.
    RecordView at(int row) const { return table_.at(row); }
    // The row's folder as a FolderId (-1: none of them), read without
    // touching the record's bytes (see TArMast::folderOf).
    int folderOf(int row) const { return table_.folderOf(row); }
    // For each of `rows`, whether its 本文, 件名 or 差出人 holds the word.
    // The first search after a change of the table folds its texts again
    // (SearchedTexts).
    std::vector<std::uint8_t> FoundInRows(const TextSearch& search,
                                          const std::vector<int>& rows) const {
        return searched_.FoundInRows(search, rows);
    }
    // The memory the search's copy of the texts holds (none before a search).
    size_t searchCopyBytes() const { return searched_.bytes(); }
    // Every change of a slot of the table goes through here, so the
    // duplicate index stays right.
    void setSlot(int row, int slotIndex, std::string value);
    // A change the user makes to a record (an edited body, a draft retired):
    // journalled, then made. The change is made also when the journal
    // cannot be written; the result says whether it was (the view is told).
    // One that would make the record's line too long for a load
    // (FitsMasterLine) is not made: false, and the view is told why.
    bool ChangeSlot(int row, int slotIndex, std::string value);
    // The status text of a change the journal could not take.
    static const std::string& ChangeNotJournalledText();
    // A record being written, appended by appendPending.
    TArMastData& pending() { return pending_; }
    // Appends the pending record into row MasterCount by the append rule
    // (slot 1 becomes its row number) and empties it. False (with msg) when
    // full; the pending record then stays as it is.
    bool appendPending(std::string* msg = nullptr);

    std::string masterPath() const;
    // Data/Master.journal: see ReceiveJournal.
    std::string journalPath() const;
    // Lines beyond kMaxRecords are kept aside and written back by SaveMaster.
    bool ReadMaster(std::string& msg);
    // Atomic replace of Master.dat, then the journal is removed. False with "Cannot Write : <path>"
    // on failure, and also when ReadMaster found the file but could not read it.
    bool SaveMaster(std::string& msg);
    // ReadMaster found the file but could not read it: nothing of this run
    // will be saved.
    bool readFailed() const { return readFailed_; }
    // Lines of the last ReadMaster that were no whole record (dropped, fewer
    // than 23 fields, or a last line without its line end). Master.dat
    // allows them; a file only this program writes (an archive year) has
    // none unless it was damaged.
    int irregularLines() const { return irregularLines_; }
    std::string MakeMasterLine(int row) const;
    // The Master.dat line that names `rec` (DuplicateIndex), as the journal
    // names a changed record: its copy alone when it has a copy number, else
    // the whole record; ParseMasterLine and HeldRow find the record again.
    static std::string NamingLine(RecordView rec, int row = 0);
    // True when a stored record holds the same delivery (see DuplicateIndex),
    // or held it before it was deleted for good in this run.
    // Also true when `knownElsewhere` (see setKnownElsewhere) knows it.
    bool CheckShutokuzumi(RecordView rec);
    // Where records taken out of the table live on (the archive): a copy
    // held there counts as held (CheckShutokuzumi).
    void setKnownElsewhere(std::function<bool(RecordView)> known) {
        knownElsewhere_ = std::move(known);
    }
    // Before a fetch adds up to `incoming` records: `makeRoom` (the
    // archive's pass at the limit, see setMakeRoom) may take old records out
    // and load the table anew (renumbered; the view is told as at the start)
    // so they fit. Does nothing when none is set.
    void MakeRoomFor(int incoming) {
        if (makeRoom_) makeRoom_(incoming);
    }
    void setMakeRoom(std::function<void(int incoming)> makeRoom) {
        makeRoom_ = std::move(makeRoom);
    }
    // The row holding the same delivery as `rec`, or -1 (a copy deleted for
    // good is held by no row).
    int HeldRow(RecordView rec) const { return dupes().find(rec); }
    // Room for `bytes` more of the text of records about to be added (a
    // fetch's answer), taken at once: the table's bytes then do not grow,
    // copied each time, while the answer is held beside them.
    void reserveRoom(size_t bytes) { table_.reserveAdded(bytes); }
    // False (and nothing written) when the table is full, or when the
    // record's line would be too long for a load (FitsMasterLine); msg
    // says which.
    bool AddMaster(RecordView rec, std::string* msg = nullptr);
    // Writes the records at `rows` (just appended, held by no one else) to
    // the journal and onto the disk. False (logged) when it cannot.
    bool JournalRows(const std::vector<int>& rows);
    // The same for read confirmations: each FromDate with the Kakuninbi it got.
    bool JournalFeedback(const std::vector<std::pair<std::string, std::string>>& dates);
    // Around a GETDEL: before it goes out (false, and the request must take
    // nothing, when the mark cannot be written), and once every copy of its
    // answer is in the journal.
    bool JournalFetchAsked();
    bool JournalFetchHeld();
    // The last GETDEL's answer may be missing from the journal (cut, a kill,
    // a failed write, or a journal that could not be read): the next fetch
    // must have the service answer those copies again without taking them.
    bool fetchUnfinished() const { return fetchUnfinished_; }
    // A journal write of this run failed: what arrives now is on no disk
    // until a save, so from now on nothing is to be taken from the service.
    bool journalFailed() const { return journalFailed_; }
    // After ReadMaster: adds the journal's records the table does not hold
    // yet (CheckShutokuzumi), applies its confirmations to sent records
    // still "(未読)", and its changes in order to the records they name (the
    // latest state wins; a record deleted for good is emptied again). The
    // journal stays until a save succeeds. Returns the records added; msg
    // says how many records and changes came back (empty when none did), or
    // why the journal could not be read.
    int RecoverJournal(std::string& msg);
    // RecoverJournal could not read the journal (whole). It is never removed:
    // it was moved aside to keptJournal() so a new one can start, or, when
    // that failed (keptJournal() empty), it stays where it is.
    bool journalUnreadable() const { return journalUnreadable_; }
    const std::string& keptJournal() const { return keptJournal_; }
    // The changes below take record rows and return the rows they changed,
    // each once, in table order (the window takes them out of its list). A
    // row past the table or deleted for good changes nothing; a row given
    // twice is changed once. They are journalled (see ReceiveJournal) before
    // the program goes on.
    //
    // Moves `rows` to 削除済み; a row there already is deleted for good.
    // `msg` (the status bar's) says how many, or that none was deleted; a row
    // past the table is logged as an ERROR.
    std::vector<int> SakujoMessage(const std::vector<int>& rows, std::string& msg);
    // Takes the records at `rows` out of the table because they now live
    // elsewhere (the archive, which holds them on its disk already): a MOVED
    // line each in the journal, then the rows are emptied as a deletion for
    // good empties them, but their copies are not noted as deleted. False
    // when the journal could not take it (the rows are emptied all the same).
    bool RemoveRows(const std::vector<int>& rows);
    // Moves `rows` to `folderName` (受信箱 makes a message unread again); a
    // row in that folder already is not changed, nor is a row of 送信待ち,
    // and nothing is moved into 送信待ち.
    std::vector<int> ChangeFolder(const std::string& folderName, const std::vector<int>& rows);
    // A received message shown for the first time: stamped as read now and
    // moved to 既読, then confirmed to its sender (true). The stamp is on the
    // disk before the confirmation is sent: when the journal cannot be
    // written nothing is stamped or sent (false).
    bool SetKakuninbi(int row);
    // A record the windows may act on: a row of the table, not deleted for
    // good.
    bool holds(int row) const { return row >= 0 && row < count_ && !isErased(row); }
    // Records per folder of rows 0..MasterCount-1; a Folder that is not in
    // the folder table is not counted. The one count behind the counts list
    // and the status-bar summary.
    FolderCounts CountFolders() const;
    // Unread received records (IsUnreadReceived) per folder, same rows.
    FolderCounts CountUnread() const;
    // Logs, counts and hands the counts to the view.
    FolderCounts CountKensuu();
    // A record deleted for good: emptied, left in 削除済み only to keep its
    // row number. It is neither listed nor counted.
    bool isErased(int row) const;

  private:
    void resetTable();
    // Logs texts().recordTooLong, puts it into msg (if given); false.
    static bool refuseTooLong(std::string* msg);
    // The append rule for row MasterCount; refuses (msg, log) when full.
    bool appendRow(std::string* msg);
    // Row MasterCount, numbered already, becomes a record (appendRow's
    // rest): filed for the duplicate check, counted, room made for the next.
    void takeRow();
    // Reads and cuts the file into the empty table; false when it cannot be
    // read whole (the table then holds part of it).
    bool loadFile(const std::string& path);
    // Input: a line of the loaded bytes, cut in place.
    void loadLine(const LineCut& cut);
    bool isDeleted(int row) const;
    bool writeJournal(const std::vector<std::string>& lines);
    // The same for lines made one at a time (ReceiveJournal::append).
    bool writeJournal(size_t count, const std::function<std::string_view(size_t)>& line);
    // The Master.dat line that names the record at `row` (DuplicateIndex):
    // its copy alone when it has a copy number, else the whole record.
    std::string identityLine(int row) const;
    // The CHANGE line that takes `row` from its state now to `after`.
    std::string changeLine(int row, RecordView after) const;
    // Writes the change lines of the user's changes; tells the view when it
    // cannot.
    bool journalChanges(const std::vector<std::string>& lines);
    // Makes `row` hold slots 2..23 of `after`.
    void applyRow(int row, RecordView after);
    // Deletes `row` for good: emptied, left in 削除済み; its copy noted in
    // erased_. Returns the ERASE line that tells it.
    std::string eraseRow(int row);
    // Empties `row`, keeping the duplicate index right.
    void emptyRow(int row);
    // Notes the copy `rec` holds (if any) in erased_.
    void noteErased(RecordView rec);
    static const std::string& StampNotJournalledText();
    // Takes one CHANGE or ERASE line back; false when it is neither.
    bool recoverChange(const std::string& line, int& applied);
    // The rows RecoverJournal added back, while it runs: a record of the
    // user's own has no copy key, so one that Master.dat holds changed
    // already (a save killed before its journal went) is added back as it
    // was, and goes again when its change finds the loaded one (see
    // recoverChange).
    std::set<int> recoveredRows_;
    // After Master.dat was written: removes the journal, or keeps what must
    // outlive the save.
    void settleJournal();

    std::string startDir_;
    std::string masterPath_;
    TArMast table_{kMaxRecords + 1};  // before dupes_, which refers to it
    // What a search reads: a copy of the table's texts kept for searching,
    // so a const search may build it.
    mutable SearchedTexts searched_{table_};
    TArMastData pending_;
    int count_ = 0;
    int capacity_ = kInitialCapacity;
    StoreView* view_ = nullptr;
    std::function<std::string(int)> sendFeedBack_;
    // The deliveries of rows 0..count-1, filed at the first question after a
    // load (see dupes()): a start that fetches nothing does not pay for it.
    const DuplicateIndex& dupes() const;
    mutable DuplicateIndex dupes_;
    mutable bool dupesFiled_ = true;  // false: the loaded rows are not filed yet
    // Copies (DuplicateIndex::CopyKey) of records emptied for good, in this
    // run or an earlier one, each with the journal line that keeps it across
    // saves (the service may answer such a copy again, see settleJournal);
    // in key order, so a save writes them the same way each time.
    std::map<std::string, std::string> erased_;
    // Valid lines of a file too long for the table, kept as read so a save
    // does not lose them.
    std::vector<std::string> overflow_;
    // The file exists but could not be read: a save must not replace it.
    bool readFailed_ = false;
    int irregularLines_ = 0;
    std::function<bool(RecordView)> knownElsewhere_;
    std::function<void(int)> makeRoom_;
    bool fetchUnfinished_ = false;
    bool journalFailed_ = false;
    bool journalUnreadable_ = false;
    std::string keptJournal_;
    ReceiveJournal journal_;
};

}  // namespace vm
