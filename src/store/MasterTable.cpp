/*
 * Keeps the table's rows as spans into two byte buffers, loaded and added, with a byte of facts
 * beside each row. A slot write goes through change(), which bumps the generation, edits the spans
 * and then takes the facts again if the edit may have touched them. put appends a new value to the
 * added bytes and points the span at it, so nothing here reclaims the bytes of a replaced value
 * before reset.
 */
#include "MasterTable.h"

#include <stdexcept>

namespace vm {
namespace {

// Takes the folder id from the caller, so FactsOf looks it up once for both parts of its byte. An
// id of -1 does not rule a row out.
bool Unread(RecordView rec, int folderId, const Texts& t) {
    const std::string_view kakuninbi = rec[slot::Kakuninbi];
    const bool received = !rec[slot::FromHost].empty() || !rec[slot::ToNo].empty();
    return received && (kakuninbi.empty() || SameShortText(kakuninbi, t.midoku)) &&
           folderId != kSent && folderId != kDraft;
}

}  // namespace

bool IsUnreadReceived(RecordView rec) {
    const Texts& t = texts();
    return Unread(rec, FolderIdOf(rec[slot::Folder], t), t);
}

void TArMast::resize(int rows) {
    // A negative count becomes a huge size_t here and throws too.
    if (static_cast<size_t>(rows) > rows_.capacity())
        throw std::length_error("TArMast: rows past the reserved ones would move");
    rows_.resize(static_cast<size_t>(rows));
    facts_.resize(static_cast<size_t>(rows), FactsOf(TArMastData{}));
    ++generation_;
}

std::uint8_t TArMast::FactsOf(RecordView rec) {
    static const Texts& t = texts();  // asked for once: every row of a load comes here
    const int id = FolderIdOf(rec[slot::Folder], t);
    // Stored plus one, so that -1 fits as 0: an unread row in kInbox (1) gives 2 | 0x10 = 0x12,
    // and folderOf gets back 2 - 1 = 1.
    return static_cast<std::uint8_t>((id + 1) | (Unread(rec, id, t) ? kUnreadBit : 0));
}

void TArMast::refreshFacts(int row) {
    const RecordView rec = at(row);
    facts_[static_cast<size_t>(row)] = FactsOf(rec);
}

void TArMast::reset(LoadedBytes loaded) {
    ++generation_;
    // clear() keeps the capacity, so the constructor's reservation still holds.
    rows_.clear();
    facts_.clear();
    bytes_.loaded = std::move(loaded);
    bytes_.added.clear();
    bytes_.added.shrink_to_fit();
}

void TArMast::set(int row, int slotIndex, std::string_view value) {
    // Checks the row even for slots that return before change() would.
    rows_.at(static_cast<size_t>(row));
    if (slotIndex < slot::First || slotIndex > slot::Last) {
        if (slotIndex < 0 || slotIndex >= slot::Count || !value.empty())
            throw std::out_of_range("TArMast: slot");
        return;
    }
    change(
        row, [&](RowSpans& r) { put(r, slotIndex, value); }, ReadByFacts(slotIndex));
}

void TArMast::put(RowSpans& r, int slotIndex, std::string_view value) {
    const auto i = static_cast<size_t>(slotIndex - slot::First);
    const std::uint32_t bit = std::uint32_t(1) << i;
    if (value.size() > kMaxSpan) throw std::length_error("TArMast: slot too long");
    if (value.empty()) {
        r.added &= ~bit;
        r.off[i] = r.len[i] = 0;
    } else {
        // value may itself lie in the added bytes, which the appends below can reallocate.
        std::string copy;
        if (r.added & ~bit && bytes_.added.size() + value.size() - r.addedStart > kMaxSpan) {
            // The row's added slots lie too far apart for 32-bit offsets
            // from its start: its other added slots move up beside this one.
            value = copy.assign(value);
            const std::uint64_t start = bytes_.added.size();
            for (size_t j = 0; j < r.off.size(); ++j) {
                if (j == i || !((r.added >> j) & 1)) continue;
                const size_t at =
                    bytes_.append(std::string(bytes_.added, r.addedStart + r.off[j], r.len[j]));
                r.off[j] = static_cast<std::uint32_t>(at - start);
            }
            r.addedStart = start;
        }
        const size_t at = bytes_.append(value);
        // With no other added slot the base moves to this value; otherwise it stays, and a value
        // at 140 with base 100 gets offset 40.
        if (!(r.added & ~bit)) r.addedStart = at;
        if (at + value.size() - r.addedStart > kMaxSpan)
            throw std::length_error("TArMast: row too long");
        r.added |= bit;
        r.off[i] = static_cast<std::uint32_t>(at - r.addedStart);
        r.len[i] = static_cast<std::uint32_t>(value.size());
    }
}

void TArMast::assignSlots(int row, RecordView rec) {
    // One change() for all the slots, so the facts are taken once, after the last.
    change(row, [&](RowSpans& r) {
        for (int i = slot::First; i <= slot::Last; ++i) put(r, i, rec[i]);
    });
}

void TArMast::clearRow(int row) {
    change(row, [](RowSpans& r) { r = RowSpans{}; });
}

}  // namespace vm
