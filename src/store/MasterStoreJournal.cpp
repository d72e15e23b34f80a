// The receive journal of the master table: writing what arrives, and taking
// it back after a run that ended without saving.
#include <sys/stat.h>

#include <exception>

#include "MasterStore.h"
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

}  // namespace

bool MasterStore::JournalRows(const std::vector<int>& rows) {
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (int row : rows) lines.push_back(MakeMasterLine(row));
    return writeJournal(lines);
}

bool MasterStore::JournalFeedback(const std::vector<std::pair<std::string, std::string>>& dates) {
    std::vector<std::string> lines;
    lines.reserve(dates.size());
    for (const auto& [fromDate, kakuninbi] : dates)
        lines.push_back(ReceiveJournal::FeedbackLine(fromDate, kakuninbi));
    return writeJournal(lines);
}

bool MasterStore::writeJournal(const std::vector<std::string>& lines) {
    if (lines.empty()) return true;
    ::mkdir((startDir_ + "/Data").c_str(), 0777);  // already there is fine
    if (journal_.append(lines)) return true;
    WriteLog(texts().cannotWrite + journal_.path());
    return false;
}

int MasterStore::RecoverJournal(std::string& msg) {
    msg.clear();
    std::vector<std::string> lines;
    bool torn = false;
    if (!journal_.read(lines, torn)) {
        msg = texts().cannotRead + journal_.path();
        WriteLog(msg);
        return 0;
    }
    if (lines.empty() && !torn) return 0;
    WriteLog("RecoverJournal " + journal_.path());
    if (torn) WriteLog("RecoverJournal: the unfinished last line is ignored");
    const std::string& sent = texts().folderNames[kSent];
    int added = 0;
    TArMastData rec;
    std::string fromDate, kakuninbi;
    for (const std::string& line : lines) {
        if (ReceiveJournal::ParseFeedbackLine(line, fromDate, kakuninbi)) {
            for (int row = 0; row < count_; ++row) {
                const RecordView r = table_[row];
                if (r[slot::Folder] == sent && r[slot::Kakuninbi] == texts().midoku &&
                    r[slot::FromDate] == fromDate)
                    setSlot(row, slot::Kakuninbi, kakuninbi);
            }
            continue;
        }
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
        if (!AddMaster(rec, &refusal)) break;  // full: the journal keeps the rest
        ++added;
    }
    const std::string told = FormatCount(RecoveredText(), added);
    WriteLog(told);
    if (added == 0) return 0;
    msg = told;
    CountKensuu();
    return added;
}

}  // namespace vm
