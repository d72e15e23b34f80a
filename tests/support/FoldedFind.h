#pragma once
// The plain rule a word search keeps, for checking the fast one against: the
// folded word at a character start of the folded text, ending on one.
#include <string>
#include <string_view>

#include "core/Dbcs.h"
#include "core/TextSearch.h"
#include "store/MasterTable.h"

namespace vmtest {

inline bool FoundInFolded(std::string_view word, std::string_view text) {
    const std::string fw = vm::FoldForSearch(word), ft = vm::FoldForSearch(text);
    if (fw.empty()) return true;
    // Walks the folded text's characters once, so each start is checked.
    for (size_t at = 0; at + fw.size() <= ft.size(); at += vm::CharLen(ft, at)) {
        if (ft.compare(at, fw.size(), fw) != 0) continue;
        size_t end = at;
        while (end < at + fw.size()) end += vm::CharLen(ft, end);
        if (end == at + fw.size()) return true;
    }
    return false;
}

// The table's search over one row whose text lies in `slotIndex` (a searched
// slot): the bytes after the text are another slot's, here a trail byte that
// makes a full-width letter of a lead byte left last, then the word itself,
// so a search that reads past the text's end and keeps what it saw there
// finds the word.
inline bool FoundInTableRow(const std::string& word, const std::string& text, int slotIndex) {
    vm::TArMast table(1);
    table.resize(1);
    table.set(0, slotIndex, text);
    std::string after = "\x95";
    while (after.size() < 64) after += word.empty() ? "x" : word;
    table.set(0, vm::slot::FromDate, after);
    return vm::FoundInRows(table, vm::TextSearch(word), {0}).at(0) != 0;
}

}  // namespace vmtest
