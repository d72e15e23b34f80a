#pragma once
// Finds the table rows with a given (FromDate, FromName) in one lookup,
// whatever the size of the table. Rows are filed under a hash of the pair in
// one flat array (open addressing), so filing 32,767 rows touches little
// memory; a lookup confirms a hit by comparing the row's bytes, so it is exact.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Record.h"

namespace vm {

class DuplicateIndex {
public:
    explicit DuplicateIndex(const TArMast& table) : table_(table) {}

    // File `row` under its current FromDate and FromName.
    void add(int row);
    // Take `row` out; call it before its FromDate or FromName changes.
    void remove(int row);
    bool contains(std::string_view fromDate, std::string_view fromName) const;
    void clear();
    // Room for `rows` rows without rebuilding.
    void reserve(size_t rows);

private:
    static constexpr int32_t kEmpty = -1;
    static constexpr int32_t kRemoved = -2;
    // Eight bytes, so the whole index of a full table stays in cache.
    struct Slot {
        uint32_t hash;
        int32_t row;
    };

    static uint32_t Hash(std::string_view fromDate, std::string_view fromName);
    uint32_t hashOf(int row) const;
    void rebuild(size_t slotCount);

    const TArMast& table_;
    std::vector<Slot> slots_;  // size is a power of two, at most half in use
    size_t used_ = 0;          // rows filed plus removed marks
};

}  // namespace vm
