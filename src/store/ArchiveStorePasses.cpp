// The archive's passes over the table and its search: the pass at the limit
// (MakeRoom), the pass of the setting (ArchiveOlderThan) and the search of
// the years (ArchiveStore.h says what each does).
#include <algorithm>
#include <cstdio>

#include "ArchiveStore.h"
#include "core/Log.h"
#include "store/MasterTable.h"

namespace vm {

ArchiveStore::MoveResult ArchiveStore::MakeRoom(int incoming) {
    int live = 0;
    for (int row = 0; row < table_.MasterCount(); ++row)
        if (!table_.isErased(row)) ++live;
    MoveResult r;
    if (live + incoming >= kRoomAt) {
        WriteLog(".MakeRoom");
        MoveResult probe;
        std::vector<int> candidates;
        for (int row = 0; row < table_.MasterCount(); ++row)
            if (!table_.isErased(row) && !refusal(table_.at(row), probe)) candidates.push_back(row);
        const size_t want = std::min(
            candidates.size(), static_cast<size_t>(std::max(live + incoming - kRoomDownTo, 0)));
        // The oldest first: "yyyy/mm/dd hh:nn:ss" sorts as the time it names.
        std::partial_sort(candidates.begin(), candidates.begin() + static_cast<long>(want),
                          candidates.end(), [this](int a, int b) {
                              return table_.at(a)[slot::FromDate] < table_.at(b)[slot::FromDate];
                          });
        candidates.resize(want);
        r = archiveRows(candidates);
    }
    if (table_.MasterCount() + incoming > MasterStore::kMaxRecords &&
        table_.MasterCount() > live - r.moved) {
        // The rows of what went are free only in a table loaded anew.
        std::string msg;
        if (table_.SaveMaster(msg) && table_.ReadMaster(msg))
            WriteLog("MakeRoom: the table is loaded anew, " + msg);
        else
            WriteLog("MakeRoom: " + msg);
    }
    return r;
}

ArchiveStore::MoveResult ArchiveStore::ArchiveOlderThan(int months, const std::tm& now) {
    WriteLog(".ArchiveOlderThan " + std::to_string(months));
    const int total = (now.tm_year + 1900) * 12 + now.tm_mon - months;
    char cutoff[32];
    std::snprintf(cutoff, sizeof cutoff, "%04d/%02d/%02d %02d:%02d:%02d", total / 12,
                  total % 12 + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    MoveResult probe;
    std::vector<int> rows;
    for (int row = 0; row < table_.MasterCount(); ++row) {
        if (table_.isErased(row)) continue;
        const RecordView rec = table_.at(row);
        if (rec[slot::FromDate] < std::string_view(cutoff) && !refusal(rec, probe))
            rows.push_back(row);
    }
    return archiveRows(rows);
}

std::vector<ArchiveStore::Found> ArchiveStore::Search(const TextSearch& search, int year,
                                                      std::string& msg) {
    std::vector<Found> found;
    const std::vector<int> years = year > 0 ? std::vector<int>{year} : Years();
    for (int y : years) {
        const MasterStore* ys = Year(y, msg);
        if (!ys) continue;
        // TextSearch::FoundIn over each record's searched texts, as they
        // lie: the table's search keeps a folded copy of its texts (about
        // 0.75x of the file) while a word is searched, which ten years would
        // hold past 1.5x their files.
        for (int row = 0; row < ys->MasterCount(); ++row) {
            if (ys->isErased(row)) continue;
            const RecordView rec = ys->at(row);
            if (std::any_of(TArMast::kSearched.begin(), TArMast::kSearched.end(),
                            [&](int s) { return search.FoundIn(rec[s]); }))
                found.push_back({y, row});
        }
    }
    return found;
}

}  // namespace vm
