// A whole Master.dat: load, save, load again. The second load holds every
// record of the first that is worth a line; saving and loading it once more
// changes nothing, byte for byte.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzCheck.h"
#include "core/TextRoutines.h"
#include "store/MasterLine.h"
#include "store/MasterStore.h"

using namespace vm;

namespace {

std::string ReadFile() {
    std::ifstream in(fuzz::MasterPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Save(MasterStore& store) {
    std::string msg;
    fuzz::Require(store.SaveMaster(msg), "Master.dat could not be saved");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MasterStore stores[3]{MasterStore(fuzz::StartDir()), MasterStore(fuzz::StartDir()),
                                 MasterStore(fuzz::StartDir())};
    MasterStore* first = &stores[0];
    MasterStore* second = &stores[1];
    MasterStore* third = &stores[2];
    const std::string file(fuzz::Bytes(data, size));
    fuzz::WriteMaster(file);
    fuzz::Reload(*first);
    // The file is cut whole; each record is what cutting its line alone gives.
    int kept = 0;
    for (size_t begin = 0; begin < file.size();) {
        size_t lf = file.find('\n', begin);
        if (lf == std::string::npos) lf = file.size();
        std::string_view line(file.data() + begin, lf - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        begin = lf + 1;
        TArMastData rec;
        size_t consumed = 0;
        // Records of 削除済み are loaded too: the trash outlives a restart.
        if (!ParseMasterLine(line, rec, consumed)) continue;
        fuzz::Require(kept < first->MasterCount(), "a record of the file was not loaded");
        fuzz::Require(fuzz::SameSlots(first->at(kept), rec, slot::RecNo + 1, slot::Last),
                      "a loaded record differs from its line cut alone");
        ++kept;
    }
    fuzz::Require(kept == first->MasterCount(), "the load made up records");
    Save(*first);
    fuzz::Reload(*second);
    // Every record of the first load worth a line comes back, in order, with
    // its fields as written (a lone CR or LF as CR LF).
    int next = 0;
    for (int row = 0; row < first->MasterCount(); ++row) {
        if (TrimmedLength(first->MakeMasterLine(row)) < 8) continue;
        fuzz::Require(next < second->MasterCount(), "a record was lost by the save");
        for (int i = slot::RecNo + 1; i <= slot::Last; ++i)
            fuzz::Require(second->at(next)[i] == WithCrLfBreaks(first->at(row)[i]),
                          "a field changed through save and load");
        ++next;
    }
    fuzz::Require(next == second->MasterCount(), "the save made up records");

    // From here on the file is the table's own writing: nothing may change.
    Save(*second);
    const std::string saved = ReadFile();
    fuzz::Reload(*third);
    Save(*third);
    fuzz::Require(ReadFile() == saved, "a save of a loaded save wrote other bytes");
    fuzz::Require(third->MasterCount() == second->MasterCount(), "a record was lost or gained");
    for (int row = 0; row < second->MasterCount(); ++row)
        fuzz::Require(fuzz::SameSlots(second->at(row), third->at(row), slot::First, slot::Last),
                      "a record changed between loads");
    return 0;
}
