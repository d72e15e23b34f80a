#pragma once
// The plain rule a word search keeps, for checking the fast one against: the
// folded word at a character start of the folded text, ending on one.
#include <string>
#include <string_view>

#include "core/Dbcs.h"
#include "core/TextSearch.h"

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

}  // namespace vmtest
