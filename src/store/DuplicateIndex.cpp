#include "DuplicateIndex.h"

#include <string>
#include <string_view>

#include "core/TextRoutines.h"

namespace vm {
namespace {

bool HasBreakOrEscape(std::string_view s) {
    return s.find_first_of("\x0C\r\n") != std::string_view::npos;
}

// The field as a save and a load give it back, so a row keeps its key across
// them: lone CR or LF as CR LF, and a 0C 08 or 0C 0B held as text (typed in:
// loaded and fetched slots had their escapes undone where they entered) as
// the TAB or CR LF it reads back as. Most fields hold neither.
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

std::string DuplicateIndex::Key(RecordView rec) {
    if (NamedByCopy(rec)) return CopyKey(rec);
    // Not the whole content: a lookup compares the rest.
    std::string key = "content", buf;
    for (int s : {slot::FromDate, slot::Soushinbi, slot::ToName, slot::Title}) {
        const std::string_view f = Canonical(rec[s], buf);
        key += std::to_string(f.size()) + ':';
        key += f;
    }
    return key;
}

void DuplicateIndex::add(int row) {
    rows_.emplace(Key(table_[row]), row);
}

void DuplicateIndex::remove(int row) {
    auto [it, end] = rows_.equal_range(Key(table_[row]));
    for (; it != end; ++it)
        if (it->second == row) {
            rows_.erase(it);
            return;
        }
}

int DuplicateIndex::find(RecordView rec) const {
    // The first row filed of those holding it (rows are filed in order).
    int found = -1;
    auto [it, end] = rows_.equal_range(Key(rec));
    for (; it != end; ++it)
        if ((found < 0 || it->second < found) && SameDelivery(table_[it->second], rec))
            found = it->second;
    return found;
}

}  // namespace vm
