#pragma once
// The receive journal, Data/Master.journal beside Master.dat: what exists
// nowhere else once the service has answered (fetched messages, sent messages
// it accepted, read confirmations it handed over) or the user has acted
// (drafts saved, changes to records) until the next successful save writes it
// into Master.dat. Append-only, CR LF lines, each append flushed to disk
// before it returns.
//
// A record line (a message received or sent, a draft) is a Master.dat line.
// A read confirmation is
//   FEEDBACK <TAB> FromDate of the sent record <TAB> its Kakuninbi
// (fields escaped as in Master.dat); its first column is no number, so no
// reader of Master.dat lines takes it for a record.
//
// A change the user made to a record (read stamp, folder move, deletion to
// 削除済み, edited body) is
//   CHANGE <TAB> the line naming the record before <TAB> its line after
// and a record deleted for good is
//   ERASE <TAB> the line naming the record before
// and one moved out of the table into the archive (ArchiveStore)
//   MOVED <TAB> the line naming the record before
// The naming line is a Master.dat line holding the fields that name the
// record (see DuplicateIndex: its copy alone when it has a copy number, else
// all of it), never a row number to go by: rows are renumbered at each load.
// Their first column is no number either. ERASE lines of copies the service may answer again
// outlive a save, so such a copy is not added again after a restart.
//
// A fetch that lets the service take what it hands over marks its request:
//   GETDEL <TAB> ASKED   before the request goes out
//   GETDEL <TAB> HELD    once every copy of its answer is in the journal
// The last mark tells whether the answer of a GETDEL may be missing. A
// journal without marks (written before they existed) has none missing.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class ReceiveJournal {
  public:
    static constexpr std::string_view kFeedbackTag = "FEEDBACK";
    static constexpr std::string_view kFetchTag = "GETDEL";
    static constexpr std::string_view kChangeTag = "CHANGE";
    static constexpr std::string_view kEraseTag = "ERASE";
    static constexpr std::string_view kMovedTag = "MOVED";

    explicit ReceiveJournal(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Appends `lines` (each without its line end) and fsyncs. A torn last
    // line left by an earlier append killed midway is cut off first, so it
    // never joins the new lines. False when the file cannot be written.
    bool append(const std::vector<std::string>& lines);
    // The same for `count` lines, the i-th given by line(i) (valid until the
    // next call), so a large batch is never held whole.
    bool append(size_t count, const std::function<std::string_view(size_t)>& line);

    // The complete lines (those ending in CR LF), in order; a torn last line
    // is left out. False when the file exists but cannot be read; true with
    // no lines when there is none.
    bool read(std::vector<std::string>& lines, bool& torn) const;

    // After a successful save; true when the file is gone.
    bool remove();

    // Replaces the journal as a whole with `lines` (a crash leaves the old
    // one or the new one). False when it cannot.
    bool replace(const std::vector<std::string>& lines);

    // Gives the journal the name `aside` instead; true when it has it.
    bool moveAside(const std::string& aside);

    // The fetch marks, and which one a line is (false: none).
    static std::string FetchMarkLine(bool asked);
    static bool ParseFetchMark(std::string_view line, bool& asked);

    // The confirmation line, and its parts back (false: not one).
    static std::string FeedbackLine(std::string_view fromDate, std::string_view kakuninbi);
    static bool ParseFeedbackLine(std::string_view line, std::string& fromDate,
                                  std::string& kakuninbi);

    // A change line from two Master.dat lines (each of exactly 23 fields, as
    // MakeMasterLine writes them), and its two lines back (false: not one).
    static std::string ChangeLine(std::string_view before, std::string_view after);
    static bool ParseChangeLine(std::string_view line, std::string_view& before,
                                std::string_view& after);
    // The erase line of a Master.dat line, and that line back.
    static std::string EraseLine(std::string_view before);
    static bool ParseEraseLine(std::string_view line, std::string_view& before);
    // A record moved out of the table to live on elsewhere (the archive), as
    // the erase line.
    static std::string MovedLine(std::string_view before);
    static bool ParseMovedLine(std::string_view line, std::string_view& before);

  private:
    std::string path_;
};

}  // namespace vm
