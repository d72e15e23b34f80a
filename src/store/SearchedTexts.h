#pragma once
// The word search over the master table: the texts a search reads (本文,
// 件名, 差出人 of every row) folded once (FoldForSearch) and laid end to end,
// so a search is one memmem pass of the folded word over them. The copy is
// built whole at the first search after any change of the table (its
// generation), never refreshed piece by piece, so no write path can leave it
// stale.
#include <cstdint>
#include <string>
#include <vector>

#include "core/TextSearch.h"
#include "store/MasterTable.h"

namespace vm {

class SearchedTexts {
  public:
    explicit SearchedTexts(const TArMast& table) : table_(table) {}
    SearchedTexts(const SearchedTexts&) = delete;
    SearchedTexts& operator=(const SearchedTexts&) = delete;

    // For each of `rows` of the table, whether one of its searched texts
    // (TArMast::kSearched) holds the word: the folded word at a character
    // start of one folded text, as TextSearch::FoundIn finds it.
    std::vector<std::uint8_t> FoundInRows(const TextSearch& search, const std::vector<int>& rows);
    // The memory the copy holds.
    size_t bytes() const { return folded_.size() + starts_.size() * sizeof(size_t); }

  private:
    void rebuild();

    const TArMast& table_;
    bool built_ = false;
    std::uint64_t builtAt_ = 0;  // the table's generation the copy was built from
    std::string folded_;         // every searched text, folded, row by row
    // Where each searched text of each row begins in folded_ (row r's text
    // k at 3 * r + k), and one past the last.
    std::vector<size_t> starts_;
};

}  // namespace vm
