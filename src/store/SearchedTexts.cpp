#include "SearchedTexts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/Dbcs.h"

namespace vm {

namespace {

constexpr size_t kPerRow = TArMast::kSearched.size();

// True when the folded word ends on a lone lead byte (a word typed ending on
// half a character): it then matches only at the end of a text, where no
// trail byte follows to make it another character.
bool EndsOnLoneLead(std::string_view word) {
    size_t last = 0;
    for (size_t i = 0; i < word.size(); i += CharLen(word, i)) last = i;
    return !word.empty() && CharLen(word, last) == 1 &&
           IsLeadByte(static_cast<unsigned char>(word[last]));
}

}  // namespace

void SearchedTexts::rebuild() {
    folded_.clear();
    starts_.clear();
    const int rows = table_.size();
    starts_.reserve(static_cast<size_t>(rows) * kPerRow + 1);
    // Room for the most folding can make (every byte a half-width kana,
    // twice its size), so the copy never grows: growing leaves the memory of
    // each smaller copy behind in the heap, and pages never written take none.
    size_t bytes = 0;
    for (int row = 0; row < rows; ++row)
        for (int s : TArMast::kSearched) bytes += table_.at(row)[s].size();
    folded_.reserve(2 * bytes);
    for (int row = 0; row < rows; ++row) {
        const RecordView rec = table_.at(row);
        for (int s : TArMast::kSearched) {
            starts_.push_back(folded_.size());
            AppendFolded(folded_, rec[s]);
        }
    }
    starts_.push_back(folded_.size());
    builtAt_ = table_.generation();
    built_ = true;
}

std::vector<std::uint8_t> SearchedTexts::FoundInRows(const TextSearch& search,
                                                     const std::vector<int>& rows) {
    const std::string& word = search.folded();
    if (word.empty()) return std::vector<std::uint8_t>(rows.size(), 1);
    if (!built_ || builtAt_ != table_.generation()) rebuild();

    std::vector<std::uint8_t> inRow(static_cast<size_t>(table_.size()), 0);
    const std::string_view text = folded_;
    const bool endsOnLead = EndsOnLoneLead(word);
    size_t from = 0;
    size_t known = 0;  // starts a character, and no later place is known to
    while (from < text.size()) {
        // memmem, not string_view::find: find stops at every copy of the
        // word's first byte, and 0x82 (the lead of every hiragana) is a
        // quarter of a Japanese text; memmem skips by pairs of bytes.
        const void* hit = memmem(text.data() + from, text.size() - from, word.data(), word.size());
        if (!hit) break;
        const size_t p = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        // The text p lies in: the last one starting at or before it (empty
        // ones before it start there too, and hold nothing).
        const size_t k = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), p) -
                                             starts_.begin() - 1);
        const size_t begin = starts_[k], end = starts_[k + 1];
        known = std::max(known, begin);
        const bool starts = StartsChar(text, p, known);
        const size_t wordEnd = p + word.size();
        if (starts && wordEnd <= end && (!endsOnLead || wordEnd == end)) {
            const size_t row = k / kPerRow;
            inRow[row] = 1;
            // Found in this row: the search goes on from the next one.
            from = known = starts_[(row + 1) * kPerRow];
        } else {
            // p is a character's trail byte when it starts none: the next
            // byte then starts one.
            from = p + 1;
            known = starts ? p : p + 1;
        }
    }
    std::vector<std::uint8_t> found(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) found[r] = inRow.at(static_cast<size_t>(rows[r]));
    return found;
}

}  // namespace vm
