#include "DuplicateIndex.h"

#include <functional>

namespace vm {

uint32_t DuplicateIndex::Hash(std::string_view fromDate, std::string_view fromName) {
    const uint64_t a = std::hash<std::string_view>{}(fromDate);
    const uint64_t b = std::hash<std::string_view>{}(fromName);
    return static_cast<uint32_t>(a ^ (b + 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2)));
}

uint32_t DuplicateIndex::hashOf(int row) const {
    const TArMastData& r = table_[row];
    return Hash(r[slot::FromDate], r[slot::FromName]);
}

void DuplicateIndex::clear() {
    for (Slot& s : slots_) s.row = kEmpty;
    used_ = 0;
}

void DuplicateIndex::reserve(size_t rows) {
    if (2 * rows > slots_.size()) rebuild(2 * rows);
}

void DuplicateIndex::rebuild(size_t atLeast) {
    size_t n = 16;
    while (n < atLeast) n *= 2;
    std::vector<Slot> old(n, Slot{0, kEmpty});
    old.swap(slots_);
    used_ = 0;
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.row < 0) continue;
        size_t i = s.hash & mask;
        while (slots_[i].row != kEmpty) i = (i + 1) & mask;
        slots_[i] = s;
        ++used_;
    }
}

void DuplicateIndex::add(int row) {
    if (2 * (used_ + 1) > slots_.size()) rebuild(4 * (used_ + 1));
    const uint32_t h = hashOf(row);
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i].row != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{h, row};
    ++used_;
}

void DuplicateIndex::remove(int row) {
    if (slots_.empty()) return;
    const uint32_t h = hashOf(row);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask; slots_[i].row != kEmpty; i = (i + 1) & mask) {
        if (slots_[i].row == row) {
            slots_[i].row = kRemoved;  // keeps the probe chains behind it intact
            return;
        }
    }
}

bool DuplicateIndex::contains(std::string_view fromDate, std::string_view fromName) const {
    if (slots_.empty()) return false;
    const uint32_t h = Hash(fromDate, fromName);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask; slots_[i].row != kEmpty; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.row < 0 || s.hash != h) continue;
        const TArMastData& r = table_[s.row];
        if (r[slot::FromDate] == fromDate && r[slot::FromName] == fromName) return true;
    }
    return false;
}

}  // namespace vm
