#include "DuplicateIndex.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/TextRoutines.h"

namespace vm {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when some byte of the word is below 0x0E (exact for any bytes).
bool HasByteBelow0E(std::uint64_t w) {
    return ((w - kOnes * 0x0E) & ~w & kHighs) != 0;
}

bool HasBreakOrEscape(std::string_view s) {
    // Eight bytes at a time: most fields hold no byte below 0x0E at all.
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (HasByteBelow0E(w)) break;
    }
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c <= 0x0D && (c == 0x0C || c == '\r' || c == '\n')) return true;
    }
    return false;
}

// A hash of the field's bytes, eight at a time, mixed into `h`.
std::uint64_t MixField(std::uint64_t h, std::string_view s) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    auto mix = [&](std::uint64_t w) {
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    };
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        mix(w);
    }
    std::uint64_t tail = 0;
    if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
    mix(tail ^ (std::uint64_t(s.size()) << 56));  // the size keeps "a","" apart from "","a"
    return h;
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

TArMastData DuplicateIndex::CopyOnly(RecordView rec) {
    TArMastData only;
    for (int s : kNamedByCopy) only.set(s, rec[s]);
    return only;
}

uint32_t DuplicateIndex::Hash(RecordView rec) {
    // A few fields of the name that differ from one delivery to the next: a
    // whole table is hashed at every start, and a lookup compares the whole
    // name anyway.
    static constexpr int kCopyHashed[] = {slot::ToNo, slot::FromDate};
    static constexpr int kContentHashed[] = {slot::FromDate, slot::Soushinbi, slot::ToName,
                                             slot::Title};
    std::string buf;
    const bool byCopy = NamedByCopy(rec);
    uint64_t h = byCopy ? 0x243F6A8885A308D3ULL : 0x13198A2E03707344ULL;
    for (int s : byCopy ? std::span<const int>(kCopyHashed) : std::span<const int>(kContentHashed))
        h = MixField(h, Canonical(rec[s], buf));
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
