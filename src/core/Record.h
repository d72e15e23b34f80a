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
#include <unordered_map>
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

// Where a slot's bytes lie. An offset with kAdded set counts in the bytes
// added since loading (RecordBytes::added), else in the bytes loaded.
// A loaded slot with kEscaped set lies in the loaded bytes as the file wrote
// it, escapes and all (the loaded bytes are never written): it reads as its
// text with the escapes undone (see UnescapedFields).
struct SlotSpan {
    static constexpr std::uint32_t kAdded = 0x80000000u;
    static constexpr std::uint32_t kEscaped = 0x40000000u;
    static constexpr std::uint32_t kFlags = kAdded | kEscaped;
    std::uint32_t off = 0;
    std::uint32_t len = 0;
};
using SlotSpans = std::array<SlotSpan, slot::Count>;

// The spans of a row of the master table, packed: slots 1..23 only (0 and 24
// carry nothing), lengths in 16 bits. A slot of kLong bytes or more lies in
// the added bytes behind its 32-bit length, and its length reads kLong.
// Trivial, so a table's new rows are zeroed in one pass, not one by one:
// PackedSpans{} is empty.
struct PackedSpans {
    static constexpr std::uint16_t kLong = 0xFFFF;
    std::array<std::uint32_t, slot::Last> off;
    std::array<std::uint16_t, slot::Last> len;
};
// Beside packed spans: the real length of each slot whose length reads kLong,
// and whether there is any.
struct LongLengths {
    std::array<std::uint32_t, slot::Last> of;
    bool any = false;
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

  private:
    std::unique_ptr<char[]> bytes_;
    const char* data_ = nullptr;  // bytes_
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The escaped slots of the loaded bytes, each unescaped when first read and
// kept for the run in pieces that never move, so a view of one stays valid
// while others are read. The table is read on one thread only.
class UnescapedFields {
  public:
    UnescapedFields() = default;
    // A copy holds none: only the master table's rows have escaped slots.
    UnescapedFields(const UnescapedFields&) {}
    UnescapedFields& operator=(const UnescapedFields&) { return *this; }
    UnescapedFields(UnescapedFields&&) noexcept = default;
    UnescapedFields& operator=(UnescapedFields&&) noexcept = default;
    // Input: the escaped field loaded[off, off + len). Output: its text with
    // the escapes undone.
    std::string_view text(const char* loaded, std::uint32_t off, std::uint32_t len) const;
    void clear();

  private:
    char* room(size_t n) const;

    mutable std::unordered_map<std::uint32_t, std::string_view> texts_;  // by offset
    mutable std::vector<std::unique_ptr<char[]>> pieces_;
    mutable char* pieceEnd_ = nullptr;
    mutable size_t left_ = 0;  // room at the end of the last piece
};

// The bytes slots lie in: `loaded` is read once and never grows nor changes
// (the file as it was written); `added` takes every slot written later.
struct RecordBytes {
    LoadedBytes loaded;
    std::string added;

    UnescapedFields unescaped;

    std::string_view at(SlotSpan s) const {
        if (!(s.off & SlotSpan::kFlags)) return {loaded.data() + s.off, s.len};
        if (s.off & SlotSpan::kAdded) return {added.data() + (s.off & ~SlotSpan::kAdded), s.len};
        return unescaped.text(loaded.data(), s.off & ~SlotSpan::kEscaped, s.len);
    }
    std::string_view at(std::uint32_t off, std::uint16_t len) const {
        return len == PackedSpans::kLong ? atLong(off) : at(SlotSpan{off, len});
    }
    // Appends `value` to `added` (it may lie in these bytes) and returns its span.
    SlotSpan add(std::string_view value);
    // The same behind a 32-bit length, for a packed span of kLong.
    std::uint32_t addLong(std::string_view value);

  private:
    std::string_view atLong(std::uint32_t off) const;
};

// A record read where it lies: a row of the master table or a TArMastData.
// Cheap to copy; it reads its holder at each access, so it stays right as
// long as the holder lives. A slot's view is valid until the holder's next
// change; copy it (std::string) to keep it across one.
class RecordView {
  public:
    RecordView(const RecordBytes& bytes, const SlotSpans& spans) : bytes_(&bytes), spans_(&spans) {}
    RecordView(const RecordBytes& bytes, const PackedSpans& packed)
        : bytes_(&bytes), packed_(&packed) {}
    // Const, so an assignment to a slot does not compile (it would change a
    // temporary); write through the owner's setter. Inline: a search or a
    // load reads some 100,000 slots.
    const std::string_view operator[](int slotIndex) const {
        if (spans_) return bytes_->at(spans_->at(static_cast<size_t>(slotIndex)));
        if (slotIndex < slot::First || slotIndex > slot::Last) return outsidePacked(slotIndex);
        const auto i = static_cast<size_t>(slotIndex - slot::First);
        return bytes_->at(packed_->off[i], packed_->len[i]);
    }
    static constexpr int size() { return slot::Count; }

  private:
    // Slots 0 and 24 of a row: empty; past them, out of range.
    static std::string_view outsidePacked(int slotIndex);

    const RecordBytes* bytes_;
    const SlotSpans* spans_ = nullptr;
    const PackedSpans* packed_ = nullptr;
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
