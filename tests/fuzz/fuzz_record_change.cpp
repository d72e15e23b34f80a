// A record changed where it lies: load Master.dat, write one slot of one row
// (and the same slot of a record of its own, several times), save, load
// again. The table holds what was written and every other slot as it was,
// and a search finds the row by its texts as they are now;
// the second load gives back the same records as their written lines say.
//
// Input: one byte choosing the slot, one the row, one the length of the
// value, the value, then the file.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "core/TextRoutines.h"
#include "core/TextSearch.h"
#include "store/MasterLine.h"
#include "store/MasterStore.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int slotIndex = slot::RecNo + 1 + data[0] % (slot::Last - slot::RecNo);
    const size_t valueLen = std::min<size_t>(data[2] % 64, size - 3);
    const std::string value(fuzz::Bytes(data + 3, valueLen));
    static MasterStore stores[2]{MasterStore(fuzz::StartDir()), MasterStore(fuzz::StartDir())};
    MasterStore& first = stores[0];
    MasterStore& second = stores[1];
    fuzz::WriteMaster(fuzz::Bytes(data + 3 + valueLen, size - 3 - valueLen));
    fuzz::Reload(first);
    if (first.MasterCount() == 0) return 0;
    const int row = data[1] % first.MasterCount();

    std::vector<TArMastData> expected;
    for (int r = 0; r < first.MasterCount(); ++r) expected.emplace_back(first.at(r));
    // A record of its own written again and again keeps only its last value.
    TArMastData own = expected[row];
    for (size_t k = 0; k <= valueLen; ++k) own.set(slotIndex, std::string_view(value).substr(k));
    own.set(slotIndex, value);
    expected[row].set(slotIndex, value);
    fuzz::Require(own == expected[row], "a record of its own lost a write");

    first.setSlot(row, slotIndex, value);
    for (int r = 0; r < first.MasterCount(); ++r)
        fuzz::Require(RecordView(expected[r]) == first.at(r), "the table changed other slots");
    // A search finds the row by what its searched slots hold now.
    for (int s : TArMast::kSearched) {
        const std::string_view text = first.at(row)[s];
        fuzz::Require(text.empty() || first.FoundInRows(TextSearch(text), {row}).at(0),
                      "a search does not find a row by its own text");
    }

    std::string msg;
    fuzz::Require(first.SaveMaster(msg), "Master.dat could not be saved");
    fuzz::Reload(second);
    int next = 0;
    for (int r = 0; r < first.MasterCount(); ++r) {
        // A loaded record keeps its RecNo, so none is erased: 削除済み ones are written too.
        std::string line;
        AppendMasterLine(line, expected[r], r);
        if (TrimmedLength(line) < 8) continue;
        fuzz::Require(next < second.MasterCount(), "a record was lost by the save");
        // The file keeps what its line gives back: a written value may hold
        // bytes that read as escapes (0C 08 as TAB), as in any save.
        TArMastData back;
        size_t consumed = 0;
        fuzz::Require(ParseMasterLine(line, back, consumed), "a written line does not parse");
        for (int i = slot::RecNo + 1; i <= slot::Last; ++i)
            fuzz::Require(second.at(next)[i] == back[i], "a slot changed through save and load");
        ++next;
    }
    fuzz::Require(next == second.MasterCount(), "the save made up records");
    return 0;
}
