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

#include "RowStorage.h"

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
// its own). RecordBytes::kReadablePast zero bytes follow the capacity.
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
    // the escapes undone, followed by RecordBytes::kReadablePast readable bytes.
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
// Both keep kReadablePast bytes readable after their end, so a search may
// read a slot in whole blocks (see TextSearch::FoundInRows).
struct RecordBytes {
    static constexpr size_t kReadablePast = 32;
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

// The master table's rows: one buffer of loaded bytes, one of added bytes,
// and per row the packed spans of its slots. Rows never move: the row storage
// is reserved for the largest table at once (untouched pages cost no memory).
class TArMast {
  public:
    explicit TArMast(int maxRows) : rows_(static_cast<size_t>(maxRows)) {
        facts_.reserve(static_cast<size_t>(maxRows));
    }
    TArMast(const TArMast&) = delete;
    TArMast& operator=(const TArMast&) = delete;

    int size() const { return static_cast<int>(rows_.size()); }
    RecordView at(int row) const { return {bytes_, rows_.at(static_cast<size_t>(row))}; }
    RecordView operator[](int row) const { return at(row); }
    // New rows are empty; never past the reserved rows.
    void resize(int rows);
    // No rows and no bytes; `loaded` becomes the loaded bytes.
    void reset(LoadedBytes loaded = {});

    // Slots 0 and 24 carry nothing: writing them anything but empty throws.
    void set(int row, int slotIndex, std::string_view value);
    // Slots 1..23 of `rec` into `row`.
    void assignSlots(int row, RecordView rec);
    void clearRow(int row);

    // For loading in place: the loaded bytes, and a row packed where it
    // lies by `pack(PackedSpans&, LongLengths&)`, which writes the spans (in
    // the loaded bytes, an escaped one marked kEscaped) of a line cut where
    // it lies straight into the row; a slot whose length reads kLong lies at
    // its offset there, as long as its LongLengths entry. When `pack`
    // returns false the row is left empty.
    LoadedBytes& loaded() { return bytes_.loaded; }
    const LoadedBytes& loadedBytes() const { return bytes_.loaded; }
    const PackedSpans& spansOf(int row) const { return rows_.at(static_cast<size_t>(row)); }
    template <typename Pack>
    bool packLoaded(int row, Pack&& pack) {
        LongLengths longLength;
        if (!pack(rows_.at(static_cast<size_t>(row)), longLength)) {
            clearRow(row);
            return false;
        }
        settlePacked(row, longLength);
        return true;
    }
    // What counting and listing ask of every row, kept beside the rows as
    // the slots change, so a pass over the table reads one byte a row
    // instead of two slots scattered over the file's bytes: the row's folder
    // (a FolderId, -1 for none of them) and IsUnreadReceived.
    int folderOf(int row) const { return (facts_.at(static_cast<size_t>(row)) & kFolderBits) - 1; }
    bool unreadReceived(int row) const { return facts_.at(static_cast<size_t>(row)) & kUnreadBit; }

    // The texts a search reads.
    static constexpr std::array<int, 3> kSearched{slot::Honbun, slot::Title, slot::FromName};
    // A slot as it lies: an escaped one as the file wrote it, escapes and
    // all. A word holding no control character is found in it exactly where
    // it is found in the text (an escape and what it stands for are control
    // characters alike), and reading it so undoes no escapes.
    std::string_view written(int row, int slotIndex) const;

  private:
    static constexpr std::uint8_t kFolderBits = 0x0F;
    static constexpr std::uint8_t kUnreadBit = 0x10;
    void put(int row, int slotIndex, std::string_view value);
    void settlePacked(int row, const LongLengths& longLength);
    static std::uint8_t FactsOf(RecordView rec);
    void refreshFacts(int row);

    RecordBytes bytes_;
    RowStorage<PackedSpans> rows_;
    std::vector<std::uint8_t> facts_;  // per row: folder id + 1, kUnreadBit
};

// The folders in table order (Texts::folderNames) and the nodes of the folder
// tree: node 0 is the root and shows every folder but 削除済み.
enum FolderId : int { kRoot, kInbox, kRead, kSent, kDraft, kImportant, kDeleted, kFolderCount };
// Records per folder, indexed by FolderId.
using FolderCounts = std::array<int, kFolderCount>;

// A received message not read yet: one the service delivered (it names the
// sender's host or its number in the user's mailbox, which this client never
// writes into its own messages), still "(未読)" (or never stamped), and in
// none of the folders of the user's own messages (送信箱, 草稿), where
// "(未読)" means the recipient has not confirmed it. A message of the user's
// moved to 削除済み, or a row emptied there for good, is no unread message.
bool IsUnreadReceived(RecordView rec);

}  // namespace vm
