#include "MasterTable.h"

#include <algorithm>
#include <stdexcept>

namespace vm {
namespace {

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
    if (static_cast<size_t>(rows) > rows_.capacity())
        throw std::length_error("TArMast: rows past the reserved ones would move");
    rows_.resize(static_cast<size_t>(rows));
    facts_.resize(static_cast<size_t>(rows), FactsOf(TArMastData{}));
}

std::uint8_t TArMast::FactsOf(RecordView rec) {
    static const Texts& t = texts();  // asked for once: every row of a load comes here
    const int id = FolderIdOf(rec[slot::Folder], t);
    return static_cast<std::uint8_t>((id + 1) | (Unread(rec, id, t) ? kUnreadBit : 0));
}

void TArMast::refreshFacts(int row) {
    const RecordView rec = at(row);
    facts_[static_cast<size_t>(row)] = FactsOf(rec);
}

std::string_view TArMast::written(int row, int slotIndex) const {
    const PackedSpans& p = rows_.at(static_cast<size_t>(row));
    if (slotIndex < slot::First || slotIndex > slot::Last) return RecordView(bytes_, p)[slotIndex];
    const auto i = static_cast<size_t>(slotIndex - slot::First);
    if (p.len[i] == PackedSpans::kLong || !(p.off[i] & SlotSpan::kEscaped))
        return bytes_.at(p.off[i], p.len[i]);
    return {bytes_.loaded.data() + (p.off[i] & ~SlotSpan::kEscaped), p.len[i]};
}

void TArMast::reset(LoadedBytes loaded) {
    rows_.clear();
    facts_.clear();
    bytes_.unescaped.clear();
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
    } else {
        const SlotSpan s = bytes_.add(value);
        p.off[i] = s.off;
        p.len[i] = static_cast<std::uint16_t>(s.len);
    }
    if (slotIndex == slot::Folder || slotIndex == slot::Kakuninbi || slotIndex == slot::FromHost ||
        slotIndex == slot::ToNo)
        refreshFacts(row);
}

void TArMast::settlePacked(int row, const LongLengths& longLength) {
    PackedSpans& p = rows_[static_cast<size_t>(row)];
    if (longLength.any)  // rare: a slot of 64 KiB or more
        for (size_t i = 0; i < p.len.size(); ++i)
            if (p.len[i] == PackedSpans::kLong)
                put(row, static_cast<int>(i) + slot::First,
                    bytes_.at(SlotSpan{p.off[i], longLength.of[i]}));
    refreshFacts(row);
}

void TArMast::assignSlots(int row, RecordView rec) {
    for (int i = slot::First; i <= slot::Last; ++i) set(row, i, rec[i]);
}

void TArMast::clearRow(int row) {
    rows_.at(static_cast<size_t>(row)) = PackedSpans{};
    refreshFacts(row);
}

std::vector<std::uint8_t> FoundInRows(const TArMast& table, const TextSearch& search,
                                      const std::vector<int>& rows) {
    // A word holding no control character is found in an escaped text as
    // the file wrote it (TArMast::written).
    const bool written = search.findsInWritten();
    std::vector<std::uint8_t> found(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        found[r] = std::any_of(TArMast::kSearched.begin(), TArMast::kSearched.end(), [&](int s) {
            return search.FoundIn(written ? table.written(rows[r], s) : table.at(rows[r])[s]);
        });
    }
    return found;
}

}  // namespace vm
