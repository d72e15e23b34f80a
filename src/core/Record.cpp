#include "Record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vm {
namespace {

template <typename Bytes>
bool Inside(std::string_view value, const Bytes& bytes) {
    return !value.empty() && value.data() >= bytes.data() &&
           value.data() < bytes.data() + bytes.size();
}

}  // namespace

SlotSpan RecordBytes::add(std::string_view value) {
    if (value.empty()) return {};
    if (added.size() + value.size() >= SlotSpan::kAdded)
        throw std::length_error("RecordBytes: too many bytes");
    const size_t off = append(value);
    return {static_cast<std::uint32_t>(off) | SlotSpan::kAdded,
            static_cast<std::uint32_t>(value.size())};
}

size_t RecordBytes::append(std::string_view value) {
    const size_t off = added.size();
    std::string copy;
    if (Inside(value, added)) value = copy.assign(value);  // growing may move what it copies
    reserve(value.size());
    added.append(value);
    return off;
}

void RecordBytes::reserve(size_t more) {
    const size_t need = added.size() + more;
    if (added.capacity() < need) added.reserve(std::max(need, 2 * added.capacity()));
}

LoadedBytes::LoadedBytes() = default;
LoadedBytes::~LoadedBytes() = default;

LoadedBytes::LoadedBytes(size_t capacity) : capacity_(capacity) {
    if (!capacity) return;
    bytes_.reset(new char[capacity]);
    data_ = bytes_.get();
}

LoadedBytes::LoadedBytes(const LoadedBytes& other) {
    assign({other.data(), other.size()});
}

LoadedBytes& LoadedBytes::operator=(const LoadedBytes& other) {
    if (this != &other) assign({other.data(), other.size()});
    return *this;
}

LoadedBytes::LoadedBytes(LoadedBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

LoadedBytes& LoadedBytes::operator=(LoadedBytes&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
}

void LoadedBytes::assign(std::string_view s) {
    LoadedBytes copy(s.size());  // `s` may lie in these bytes
    if (!s.empty()) std::memcpy(copy.writable(), s.data(), s.size());
    copy.size_ = s.size();
    *this = std::move(copy);
}

LoadedBytes LoadedBytes::Viewing(std::string_view s) {
    LoadedBytes b;
    b.data_ = s.data();
    b.size_ = b.capacity_ = s.size();
    return b;
}

std::string_view RecordView::outsideRow(int slotIndex) {
    if (slotIndex < 0 || slotIndex >= slot::Count) throw std::out_of_range("RecordView: slot");
    return {};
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
    return bytes_.loaded.writable();
}

}  // namespace vm
