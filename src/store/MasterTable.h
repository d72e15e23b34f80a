#pragma once
// The master table in memory: its rows, the folders a row can be in and the
// unread rule. A row is a record (core/Record.h) read where it lies.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/Record.h"
#include "core/Texts.h"

namespace vm {

// The folders in table order (Texts::folderNames) and the nodes of the folder
// tree: node 0 is the root and shows every folder but 削除済み. 送信待ち (the
// outbox, store/Outbox.h) comes last so the ids before it keep their values.
enum FolderId : int {
    kRoot,
    kInbox,
    kRead,
    kSent,
    kDraft,
    kImportant,
    kDeleted,
    kOutbox,
    kFolderCount
};
static_assert(kFolderCount == std::tuple_size_v<decltype(Texts::folderNames)>);
// Records per folder, indexed by FolderId.
using FolderCounts = std::array<int, kFolderCount>;

// The master table's rows: one buffer of loaded bytes, one of added bytes,
// and per row the spans of its slots (RowSpans). Rows never move: their vector
// is reserved for the largest table at once (pages no row has reached yet
// cost no memory).
class TArMast {
  public:
    explicit TArMast(int maxRows) {
        rows_.reserve(static_cast<size_t>(maxRows));
        facts_.reserve(static_cast<size_t>(maxRows));
    }
    TArMast(const TArMast&) = delete;
    TArMast& operator=(const TArMast&) = delete;

    // The longest slot, and the most a row's slots may span in one buffer.
    static constexpr std::uint64_t kMaxSpan = UINT32_MAX;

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
    // Room for `bytes` more of slots written later (RecordBytes::reserve).
    void reserveAdded(size_t bytes) { bytes_.reserve(bytes); }

    // For loading in place: the loaded bytes, and a row cut where it lies
    // by `cut(RowSpans&)`, which writes the spans of a line of the loaded
    // bytes straight into the row. When `cut` returns false the row is left
    // empty.
    LoadedBytes& loaded() { return bytes_.loaded; }
    const LoadedBytes& loadedBytes() const { return bytes_.loaded; }
    const RowSpans& spansOf(int row) const { return rows_.at(static_cast<size_t>(row)); }
    template <typename Cut>
    bool cutLoaded(int row, Cut&& cut) {
        bool cutOk = false;
        change(row, [&](RowSpans& r) {
            cutOk = cut(r);
            if (!cutOk) r = RowSpans{};
        });
        return cutOk;
    }

    // Bumped by every change of a slot of any row, and by resize and reset,
    // so what is built from the texts (a cache of searched texts) knows
    // whether it still holds.
    std::uint64_t generation() const { return generation_; }

    // What counting and listing ask of every row, kept beside the rows as
    // the slots change, so a pass over the table reads one byte a row
    // instead of two slots scattered over the file's bytes: the row's folder
    // (a FolderId, -1 for none of them) and IsUnreadReceived.
    int folderOf(int row) const { return (facts_.at(static_cast<size_t>(row)) & kFolderBits) - 1; }
    bool unreadReceived(int row) const { return facts_.at(static_cast<size_t>(row)) & kUnreadBit; }

    // The texts a search reads (SearchedTexts).
    static constexpr std::array<int, 3> kSearched{slot::Honbun, slot::Title, slot::FromName};

  private:
    static constexpr std::uint8_t kFolderBits = 0x0F;
    static constexpr std::uint8_t kUnreadBit = 0x10;
    // The one place a row's slots change: `edit(RowSpans&)` writes the row,
    // the generation moves on, and its facts are taken again (also when the
    // edit throws halfway) unless the edit wrote no slot they read.
    template <typename Edit>
    void change(int row, Edit&& edit, bool factsMayChange = true) {
        RowSpans& r = rows_.at(static_cast<size_t>(row));
        ++generation_;
        try {
            edit(r);
        } catch (...) {
            if (factsMayChange) refreshFacts(row);
            throw;
        }
        if (factsMayChange) refreshFacts(row);
    }
    // Whether the row's facts read the slot: a load writes every row's
    // number, and taking its facts again each time costs the load a pass.
    static bool ReadByFacts(int slotIndex) {
        return slotIndex == slot::Folder || slotIndex == slot::Kakuninbi ||
               slotIndex == slot::FromHost || slotIndex == slot::ToNo;
    }
    // Slot `slotIndex` (1..23) of `r` becomes `value`; through change() only.
    void put(RowSpans& r, int slotIndex, std::string_view value);
    static std::uint8_t FactsOf(RecordView rec);
    void refreshFacts(int row);

    RecordBytes bytes_;
    std::vector<RowSpans> rows_;       // reserved once, so a row never moves
    std::vector<std::uint8_t> facts_;  // per row: folder id + 1, kUnreadBit
    std::uint64_t generation_ = 0;
};

// A received message not read yet: one the service delivered (it names the
// sender's host or its number in the user's mailbox, which this client never
// writes into its own messages), still "(未読)" (or never stamped), and in
// none of the folders of the user's own messages (送信箱, 草稿), where
// "(未読)" means the recipient has not confirmed it. A message of the user's
// moved to 削除済み, or a row emptied there for good, is no unread message.
bool IsUnreadReceived(RecordView rec);

// The FolderId named `folder`, or -1.
inline int FolderIdOf(std::string_view folder, const Texts& t = texts()) {
    for (int id = 0; id < kFolderCount; ++id)
        if (SameShortText(folder, t.folderNames[static_cast<size_t>(id)])) return id;
    return -1;
}

}  // namespace vm
