#pragma once
// Which pairs of neighbouring characters some texts hold, each pair folded
// as a search folds it (FoldForSearch) and hashed to one of 256 bits. A word
// is found in a text only where each of its pairs stands, so texts whose bits
// lack one of the word's cannot hold it: a search over many rows skips them
// without reading their texts.
#include <array>
#include <cstdint>
#include <string_view>

namespace vm {

struct CharPairs {
    std::array<std::uint64_t, 4> bits{};

    // Input: any byte string, read as FoldForSearch reads it.
    void add(std::string_view cp932);
    // True when every bit of `word` is set here too.
    bool holds(const CharPairs& word) const {
        for (size_t k = 0; k < bits.size(); ++k)
            if ((word.bits[k] & ~bits[k]) != 0) return false;
        return true;
    }
};

}  // namespace vm
