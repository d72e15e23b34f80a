#include "ListOrder.h"

#include "core/TextRoutines.h"

namespace vm {

ListSortKey MakeListSortKey(std::string_view cell, int column) {
    ListSortKey k;
    k.text = cell;
    if (column != 0) k.numeric = ParseInt(cell, k.number);
    return k;
}

bool ListSortsBefore(const ListSortKey& a, const ListSortKey& b, int column, bool sortFlag) {
    // string_view compares bytes as unsigned values; a prefix comes first.
    if (column == 0) return sortFlag ? b.text < a.text : a.text < b.text;
    if (a.numeric && b.numeric) return sortFlag ? b.number < a.number : a.number < b.number;
    return sortFlag ? a.text < b.text : b.text < a.text;
}

}  // namespace vm
