/*
 * Builds the key a sort compares: "AB" gives head[0] 0x4142000000000000, and sender cells stay
 * non-numeric, so they compare as bytes.
 */
#include "ListOrder.h"

#include "core/TextRoutines.h"

namespace vm {

ListSortKey MakeListSortKey(std::string_view cell, int column) {
    ListSortKey k;
    k.text = cell;
    for (size_t i = 0; i < 16 && i < cell.size(); ++i)
        k.head[i / 8] |= std::uint64_t(static_cast<unsigned char>(cell[i])) << (56 - 8 * (i % 8));
    if (column != kColFrom) k.numeric = ParseInt(cell, k.number);
    return k;
}

}  // namespace vm
