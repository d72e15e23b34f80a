#pragma once
// The message record: 25 byte-string slots (CP932), slots 1..23 named.
//
// A record's slots are spans (offset, length) into bytes held once for many
// slots: a record of its own holds one buffer for all its slots, and the
// master table holds the file it read as the file has it, each row a set of spans into it. Offsets,
// not pointers, so a buffer may move as it grows. Slots are read as std::string_view and written
// through one setter.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vm {

namespace slot {
constexpr int RecNo = 1;
constexpr int ToName = 2;
constexpr int Title = 3;
constexpr int Honbun = 4;
constexpr int FromDate = 5;
constexpr int ToNo = 6;
constexpr int FromName = 7;
constexpr int Spare8 = 8;
constexpr int Kakuninbi = 9;
constexpr int Soushinbi = 10;
constexpr int FromSite = 11;
constexpr int FromHost = 12;
constexpr int Folder = 13;
constexpr int FromUser = 14;
constexpr int ToList = 15;
constexpr int ToUser = 16;
constexpr int Kankei = 17;
constexpr int Shubetsu = 18;
constexpr int Dynamic = 19;
constexpr int Tenpu = 20;
constexpr int CC = 21;
constexpr int BCC = 22;
constexpr int ReplyTo = 23;
constexpr int First = 1;
constexpr int Last = 23;
constexpr int Count = 25;
}  // namespace slot

// Where a slot of a record of its own lies. An offset with kAdded set counts
// in the bytes added since loading (RecordBytes::added), else in the bytes
// loaded (a line cut in place, its escapes undone).
struct SlotSpan {
    static constexpr std::uint32_t kAdded = 0x80000000u;
    std::uint32_t off = 0;
    std::uint32_t len = 0;
};
using SlotSpans = std::array<SlotSpan, slot::Count>;

// Where the slots 1..23 of a row of the master table lie (0 and 24 carry
// nothing): slot i at `start` + off[i - 1], len[i - 1] bytes, in the added
// bytes when bit i - 1 of `added` is set (from `addedStart`), else in the
// loaded bytes (from `loadedStart`); either way the text it means, as the
// load undoes a line's escapes in place. 64-bit starts, so a store of any size loads;
// 32-bit spans within a row, as no record comes near 4 GiB. Trivial, and
// RowSpans{} is an empty row.
struct RowSpans {
    std::uint64_t loadedStart;
    std::uint64_t addedStart;
    std::array<std::uint32_t, slot::Last> off;
    std::array<std::uint32_t, slot::Last> len;
    std::uint32_t added;
};

// Bytes read in one piece and never grown, made without zeroing them (a
// read fills them at once, and zeroing a whole table first costs a pass of
// its own).
class LoadedBytes {
  public:
    LoadedBytes();
    // Room for `capacity` bytes, none of them in use yet.
    explicit LoadedBytes(size_t capacity);
    ~LoadedBytes();
    LoadedBytes(const LoadedBytes& other);
    LoadedBytes& operator=(const LoadedBytes& other);
    // A moved-from one is empty.
    LoadedBytes(LoadedBytes&& other) noexcept;
    LoadedBytes& operator=(LoadedBytes&& other) noexcept;
    char* writable() { return bytes_.get(); }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Input: n <= capacity(), the first n bytes written.
    void setSize(size_t n) { size_ = n; }
    void assign(std::string_view s);
    // Bytes that lie elsewhere, read where they lie (not copied, never
    // written: writable() is null); they must outlive this. A copy of it
    // holds its own.
    static LoadedBytes Viewing(std::string_view s);

  private:
    std::unique_ptr<char[]> bytes_;
    const char* data_ = nullptr;  // bytes_, or the bytes viewed
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The bytes slots lie in: `loaded` is read once and never grows (the file as
// it was written, but for the escapes the load undid in place); `added`
// takes every slot written later.
struct RecordBytes {
    LoadedBytes loaded;
    std::string added;

    std::string_view at(SlotSpan s) const {
        if (s.off & SlotSpan::kAdded) return {added.data() + (s.off & ~SlotSpan::kAdded), s.len};
        return {loaded.data() + s.off, s.len};
    }
    // Slot `slotIndex` (1..23) of a row of the master table.
    std::string_view at(const RowSpans& row, int slotIndex) const {
        const auto i = static_cast<size_t>(slotIndex - slot::First);
        const std::uint32_t bit = std::uint32_t(1) << i;
        if (row.added & bit) return {added.data() + row.addedStart + row.off[i], row.len[i]};
        if (!row.len[i]) return {};
        return {loaded.data() + row.loadedStart + row.off[i], row.len[i]};
    }
    // Appends `value` to `added` (it may lie in these bytes) and returns its span.
    SlotSpan add(std::string_view value);
    // The same for a table row: where in `added` it now begins.
    size_t append(std::string_view value);
    // Room in `added` for `more` bytes past its end, grown as append grows it
    // (at least doubled): bytes added in a batch are then not copied again
    // each time it grows. Room not written to costs no memory.
    void reserve(size_t more);
};

// A record read where it lies: a row of the master table or a TArMastData.
// Cheap to copy; it reads its holder at each access, so it stays right as
// long as the holder lives. A slot's view is valid until the holder's next
// change; copy it (std::string) to keep it across one.
class RecordView {
  public:
    RecordView(const RecordBytes& bytes, const SlotSpans& spans) : bytes_(&bytes), spans_(&spans) {}
    RecordView(const RecordBytes& bytes, const RowSpans& row) : bytes_(&bytes), row_(&row) {}
    // Const, so an assignment to a slot does not compile (it would change a
    // temporary); write through the owner's setter. Inline: a search or a
    // load reads some 100,000 slots.
    const std::string_view operator[](int slotIndex) const {
        if (spans_) return bytes_->at(spans_->at(static_cast<size_t>(slotIndex)));
        if (slotIndex < slot::First || slotIndex > slot::Last) return outsideRow(slotIndex);
        return bytes_->at(*row_, slotIndex);
    }
    static constexpr int size() { return slot::Count; }

  private:
    // Slots 0 and 24 of a row: empty; past them, out of range.
    static std::string_view outsideRow(int slotIndex);

    const RecordBytes* bytes_;
    const SlotSpans* spans_ = nullptr;
    const RowSpans* row_ = nullptr;
};

// Slot by slot, 0..24.
bool operator==(RecordView a, RecordView b);

// A record that holds its own bytes: one being built (fetched, composed, read
// from the journal), or a copy of a row kept across a change of the table.
class TArMastData {
  public:
    TArMastData() = default;
    explicit TArMastData(RecordView rec) { assign(rec); }

    const std::string_view operator[](int slotIndex) const {  // const: see RecordView
        return bytes_.at(spans_.at(static_cast<size_t>(slotIndex)));
    }
    static constexpr int size() { return slot::Count; }
    operator RecordView() const {
        return {bytes_, spans_};
    }  // NOLINT: a record is a view of itself

    // The one way to write a slot; `value` may be a slot of this record.
    void set(int slotIndex, std::string_view value);
    // Every slot of `rec`, 0..24.
    void assign(RecordView rec);
    // Every slot empty.
    void clear();
    // Input: one line to be cut into slots where it lies. The record takes
    // the line as its bytes (spans of all slots empty) and returns a pointer
    // to them and their spans for the cutter to fill.
    char* adoptLine(std::string_view line, SlotSpans*& spans);

    friend bool operator==(const TArMastData& a, const TArMastData& b) {
        return RecordView(a) == RecordView(b);
    }

  private:
    RecordBytes bytes_;
    SlotSpans spans_{};
};

}  // namespace vm
