#include "ListOrder.h"

#include "core/TextRoutines.h"

namespace vm {

namespace {

// Byte-wise order (unsigned bytes; a prefix comes first).
bool BytesBefore(const ListSortKey& a, const ListSortKey& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    // Equal heads of texts no longer than 16 bytes: one is the other with
    // zero bytes added, so the shorter comes first.
    if (a.text.size() <= 16 && b.text.size() <= 16) return a.text.size() < b.text.size();
    return a.text < b.text;
}

}  // namespace

ListSortKey MakeListSortKey(std::string_view cell, int column) {
    ListSortKey k;
    k.text = cell;
    for (size_t i = 0; i < 16 && i < cell.size(); ++i)
        k.head[i / 8] |= std::uint64_t(static_cast<unsigned char>(cell[i])) << (56 - 8 * (i % 8));
    if (column != 0) k.numeric = ParseInt(cell, k.number);
    return k;
}

bool ListSortsBefore(const ListSortKey& a, const ListSortKey& b, int column, bool sortFlag) {
    if (column == 0) return sortFlag ? BytesBefore(b, a) : BytesBefore(a, b);
    if (a.numeric && b.numeric) return sortFlag ? b.number < a.number : a.number < b.number;
    return sortFlag ? BytesBefore(a, b) : BytesBefore(b, a);
}

}  // namespace vm
