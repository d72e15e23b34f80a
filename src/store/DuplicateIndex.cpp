#include "DuplicateIndex.h"

#include <functional>
#include <string>
#include <string_view>

#include "core/TextRoutines.h"

namespace vm {
namespace {

bool HasBreakOrEscape(std::string_view s) {
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x0D && (c == 0x0C || c == '\r' || c == '\n')) return true;
    }
    return false;
}

// The field as Master.dat gives it back: UnescapeField, then lone CR or LF
// as CR LF. Most fields hold neither, and come back as they are.
std::string_view Canonical(std::string_view s, std::string& buf) {
    if (!HasBreakOrEscape(s)) return s;
    buf = WithCrLfBreaks(UnescapeField(s));
    return buf;
}

constexpr int kNamedByCopy[] = {slot::ToNo, slot::FromSite, slot::FromName, slot::FromDate};

bool NamedByCopy(RecordView rec) {
    return !rec[slot::ToNo].empty();
}

}  // namespace

bool DuplicateIndex::NamesDelivery(int slotIndex) {
    return slotIndex > slot::RecNo && slotIndex <= slot::Last && slotIndex != slot::Kakuninbi &&
           slotIndex != slot::Folder;
}

bool DuplicateIndex::SameDelivery(RecordView a, RecordView b) {
    if (NamedByCopy(a) != NamedByCopy(b)) return false;
    std::string bufA, bufB;
    auto same = [&](int s) { return Canonical(a[s], bufA) == Canonical(b[s], bufB); };
    if (NamedByCopy(a)) {
        for (int s : kNamedByCopy)
            if (!same(s)) return false;
        return true;
    }
    for (int s = slot::First; s <= slot::Last; ++s)
        if (NamesDelivery(s) && !same(s)) return false;
    return true;
}

std::string DuplicateIndex::CopyKey(RecordView rec) {
    if (!NamedByCopy(rec)) return {};
    std::string key, buf;
    for (int s : kNamedByCopy) {
        const std::string_view f = Canonical(rec[s], buf);
        key += std::to_string(f.size()) + ':';
        key += f;
    }
    return key;
}

uint32_t DuplicateIndex::Hash(RecordView rec) {
    std::string buf;
    uint64_t h = NamedByCopy(rec) ? 0x243F6A8885A308D3ULL : 0x13198A2E03707344ULL;
    auto mix = [&](int s) {
        const uint64_t f = std::hash<std::string_view>{}(Canonical(rec[s], buf));
        h ^= f + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    };
    if (NamedByCopy(rec)) {
        for (int s : kNamedByCopy) mix(s);
    } else {
        for (int s = slot::First; s <= slot::Last; ++s)
            if (NamesDelivery(s)) mix(s);
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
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
    const uint32_t h = Hash(table_[row]);
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i].row != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{h, row};
    ++used_;
}

void DuplicateIndex::remove(int row) {
    if (slots_.empty()) return;
    const uint32_t h = Hash(table_[row]);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask; slots_[i].row != kEmpty; i = (i + 1) & mask) {
        if (slots_[i].row == row) {
            slots_[i].row = kRemoved;  // keeps the probe chains behind it intact
            return;
        }
    }
}

int DuplicateIndex::find(RecordView rec) const {
    if (slots_.empty()) return -1;
    const uint32_t h = Hash(rec);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask; slots_[i].row != kEmpty; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.row < 0 || s.hash != h) continue;
        if (SameDelivery(table_[s.row], rec)) return s.row;
    }
    return -1;
}

}  // namespace vm
