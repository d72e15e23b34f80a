#include "Record.h"

#include <cstring>
#include <stdexcept>

namespace vm {
namespace {

bool Inside(std::string_view value, const std::string& bytes) {
    return !value.empty() && value.data() >= bytes.data() &&
           value.data() < bytes.data() + bytes.size();
}

}  // namespace

SlotSpan RecordBytes::add(std::string_view value) {
    if (value.empty()) return {};
    if (added.size() + value.size() >= SlotSpan::kAdded)
        throw std::length_error("RecordBytes: too many bytes");
    const auto off = static_cast<std::uint32_t>(added.size());
    if (Inside(value, added)) {
        const std::string copy(value);  // the append may move what it copies
        added.append(copy);
    } else {
        added.append(value);
    }
    return {off | SlotSpan::kAdded, static_cast<std::uint32_t>(value.size())};
}

std::uint32_t RecordBytes::addLong(std::string_view value) {
    const std::string copy(value);  // the appends may move what it copies
    const auto n = static_cast<std::uint32_t>(copy.size());
    char len[sizeof n];
    std::memcpy(len, &n, sizeof n);
    const SlotSpan s = add(std::string_view(len, sizeof n));
    add(copy);
    return s.off;
}

std::string_view RecordBytes::atLong(std::uint32_t off) const {
    const char* p = added.data() + (off & ~SlotSpan::kAdded);
    std::uint32_t n = 0;
    std::memcpy(&n, p, sizeof n);
    return {p + sizeof n, n};
}

const std::string_view RecordView::operator[](int slotIndex) const {
    if (spans_) return bytes_->at(spans_->at(static_cast<size_t>(slotIndex)));
    if (slotIndex < slot::First || slotIndex > slot::Last) {
        if (slotIndex < 0 || slotIndex >= slot::Count) throw std::out_of_range("RecordView: slot");
        return {};
    }
    const auto i = static_cast<size_t>(slotIndex - slot::First);
    return bytes_->at(packed_->off[i], packed_->len[i]);
}

bool operator==(RecordView a, RecordView b) {
    for (int i = 0; i < slot::Count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

void TArMastData::set(int slotIndex, std::string_view value) {
    spans_.at(static_cast<size_t>(slotIndex)) = {};
    if (Inside(value, bytes_.added) || Inside(value, bytes_.loaded)) {
        const std::string copy(value);  // the bytes below may be rebuilt
        set(slotIndex, copy);
        return;
    }
    // Written again and again, a slot leaves bytes no slot uses: rebuild
    // them when they outgrow the slots.
    size_t live = 0;
    for (const SlotSpan& s : spans_) live += s.len;
    if (bytes_.added.size() > 2 * live + 256) assign(RecordView(*this));
    spans_[static_cast<size_t>(slotIndex)] = bytes_.add(value);
}

void TArMastData::assign(RecordView rec) {
    RecordBytes bytes;
    SlotSpans spans{};
    size_t total = 0;
    for (int i = 0; i < slot::Count; ++i) total += rec[i].size();
    bytes.added.reserve(total);
    for (int i = 0; i < slot::Count; ++i) spans[i] = bytes.add(rec[i]);
    bytes_ = std::move(bytes);
    spans_ = spans;
}

void TArMastData::clear() {
    bytes_ = {};
    spans_ = {};
}

char* TArMastData::adoptLine(std::string_view line, SlotSpans*& spans) {
    bytes_.loaded.assign(line);
    bytes_.added.clear();
    spans_ = {};
    spans = &spans_;
    return bytes_.loaded.data();
}

void TArMast::resize(int rows) {
    if (static_cast<size_t>(rows) > rows_.capacity())
        throw std::length_error("TArMast: rows past the reserved ones would move");
    rows_.resize(static_cast<size_t>(rows));
}

void TArMast::reset(std::string loaded) {
    rows_.clear();
    bytes_.loaded = std::move(loaded);
    bytes_.added.clear();
    bytes_.added.shrink_to_fit();
}

void TArMast::set(int row, int slotIndex, std::string_view value) {
    rows_.at(static_cast<size_t>(row));
    if (slotIndex < slot::First || slotIndex > slot::Last) {
        if (slotIndex < 0 || slotIndex >= slot::Count || !value.empty())
            throw std::out_of_range("TArMast: slot");
        return;
    }
    put(row, slotIndex, value);
}

void TArMast::put(int row, int slotIndex, std::string_view value) {
    PackedSpans& p = rows_[static_cast<size_t>(row)];
    const auto i = static_cast<size_t>(slotIndex - slot::First);
    if (value.size() >= PackedSpans::kLong) {
        p.off[i] = bytes_.addLong(value);
        p.len[i] = PackedSpans::kLong;
        return;
    }
    const SlotSpan s = bytes_.add(value);
    p.off[i] = s.off;
    p.len[i] = static_cast<std::uint16_t>(s.len);
}

void TArMast::adoptSpans(int row, const SlotSpans& spans) {
    PackedSpans& p = rows_.at(static_cast<size_t>(row));
    for (int slotIndex = slot::First; slotIndex <= slot::Last; ++slotIndex) {
        const SlotSpan s = spans[static_cast<size_t>(slotIndex)];
        const auto i = static_cast<size_t>(slotIndex - slot::First);
        if (s.len >= PackedSpans::kLong) {
            put(row, slotIndex, bytes_.at(s));  // rare: a slot of 64 KiB or more
            continue;
        }
        p.off[i] = s.off;
        p.len[i] = static_cast<std::uint16_t>(s.len);
    }
}

void TArMast::assignSlots(int row, RecordView rec) {
    for (int i = slot::First; i <= slot::Last; ++i) set(row, i, rec[i]);
}

void TArMast::clearRow(int row) {
    rows_.at(static_cast<size_t>(row)) = PackedSpans{};
}

}  // namespace vm
