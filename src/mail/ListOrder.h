#pragma once
// The order of the message list when a column header is clicked. Plain
// functions on CP932 cells; no state.
#include <cstdint>
#include <string_view>

#include "ListColumn.h"

namespace vm {

// One row's cell in the sorted column, parsed once per sort. `text` must
// outlive the key.
struct ListSortKey {
    std::string_view text;
    // The first 16 bytes, big-endian and zero-padded: most comparisons end
    // here without reading the text.
    std::uint64_t head[2] = {0, 0};
    long number = 0;
    bool numeric = false;  // the cell is an integer (never set for kColFrom)
};

ListSortKey MakeListSortKey(std::string_view cell, int column);

// Byte-wise order of two keys' texts (unsigned bytes; a prefix comes first).
inline bool ListBytesBefore(const ListSortKey& a, const ListSortKey& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    // Equal heads of texts no longer than 16 bytes: one is the other with
    // zero bytes added, so the shorter comes first.
    if (a.text.size() <= 16 && b.text.size() <= 16) return a.text.size() < b.text.size();
    return a.text < b.text;
}

// Whether row a goes before row b.
// kColFrom (the sender): byte-wise, ascending with sortFlag clear.
// Other columns: numbers when both cells are integers, ascending with sortFlag
// clear; otherwise byte-wise and reversed, so descending with sortFlag clear.
// A column holding both kinds has no consistent order: sort with an algorithm
// that stays within bounds whatever the comparison says (std::stable_sort).
// Inline: a sort calls it about n log n times.
inline bool ListSortsBefore(const ListSortKey& a, const ListSortKey& b, int column, bool sortFlag) {
    if (column == kColFrom) return sortFlag ? ListBytesBefore(b, a) : ListBytesBefore(a, b);
    if (a.numeric && b.numeric) return sortFlag ? b.number < a.number : a.number < b.number;
    return sortFlag ? ListBytesBefore(a, b) : ListBytesBefore(b, a);
}

}  // namespace vm
