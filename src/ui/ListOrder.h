#pragma once
// The order of the message list when a column header is clicked. Plain
// functions on CP932 cells; no state.
#include <cstdint>
#include <string_view>

namespace vm {

// One row's cell in the sorted column, parsed once per sort. `text` must
// outlive the key.
struct ListSortKey {
    std::string_view text;
    // The first 16 bytes, big-endian and zero-padded: most comparisons end
    // here without reading the text.
    std::uint64_t head[2] = {0, 0};
    long number = 0;
    bool numeric = false;  // the cell is an integer (never set for column 0)
};

ListSortKey MakeListSortKey(std::string_view cell, int column);

// Whether row a goes before row b.
// Column 0 (the sender): byte-wise, ascending with sortFlag clear.
// Other columns: numbers when both cells are integers, ascending with sortFlag
// clear; otherwise byte-wise and reversed, so descending with sortFlag clear.
// A column holding both kinds has no consistent order: sort with an algorithm
// that stays within bounds whatever the comparison says (std::stable_sort).
bool ListSortsBefore(const ListSortKey& a, const ListSortKey& b, int column, bool sortFlag);

}  // namespace vm
