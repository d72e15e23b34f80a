#pragma once
// The plain rule a word search keeps, for checking the fast one against: the
// folded word at a character start of the folded text, ending on one.
#include <string>
#include <string_view>

#include "core/Dbcs.h"
#include "core/TextSearch.h"
#include "store/MasterTable.h"
#include "store/SearchedTexts.h"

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

// The table's search over one row (row 2) whose text lies in `slotIndex` (a
// searched slot), with other rows' searched texts beside it in the search's
// copy, which a search must keep apart from it: row 0 holds the word (a
// find in another row); just before the text, row 1's last text is a lone
// lead byte, which would pair with the text's first byte if the text's
// characters were counted from before it; just after the text, row 3's
// first text holds the rest of the word after its first character (so a
// text ending on that character makes the word across the two texts), then a
// trail byte that makes a full-width letter of a lead byte left last, then
// the word itself.
inline bool FoundInTableRow(const std::string& word, const std::string& text, int slotIndex) {
    vm::TArMast table(4);
    table.resize(4);
    table.set(0, vm::slot::Honbun, word);
    table.set(1, vm::slot::FromName, "\x95");
    table.set(2, slotIndex, text);
    std::string after = word.empty() ? "" : word.substr(vm::CharLen(word, 0));
    after += "\x95";
    while (after.size() < 64) after += word.empty() ? "x" : word;
    table.set(3, vm::slot::Honbun, after);
    return vm::SearchedTexts(table).FoundInRows(vm::TextSearch(word), {2}).at(0) != 0;
}

}  // namespace vmtest
