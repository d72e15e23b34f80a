#pragma once
// Finds the table rows holding the same delivery as a fetched record in one
// lookup, whatever the size of the table.
//
// A delivery is named by the copy number the service gave it in the
// addressee's mailbox (ToNo) together with FromSite, FromName and FromDate, so
// the same copy fetched again is known while two letters of one sender in the
// same second, or of two members with one nickname on different sites, are
// not. A record without a copy number is named by its whole content, less the
// slots this client changes after storing it (RecNo, Kakuninbi, Folder).
// Fields are compared as Master.dat gives them back (0C 08 as TAB, 0C 0B and
// lone CR or LF as CR LF), so a record keeps its name across a save and a load.
//
// Rows are filed in an unordered map under their copy key (CopyKey), or, for
// a record without a copy number, under the fields of its content that
// differ most from one letter to the next; a lookup confirms a hit by
// comparing the whole name, so it is exact.
#include <cstddef>
#include <string>
#include <unordered_map>

#include "store/MasterTable.h"

namespace vm {

class DuplicateIndex {
  public:
    explicit DuplicateIndex(const TArMast& table) : table_(table) {}

    // File `row` under its current fields.
    void add(int row);
    // Take `row` out; call it before a slot that names it changes.
    void remove(int row);
    // True when some filed row holds the same delivery as `rec`.
    bool contains(RecordView rec) const { return find(rec) >= 0; }
    // The filed row holding the same delivery as `rec`, or -1.
    int find(RecordView rec) const;
    void clear() { rows_.clear(); }
    // Room for `rows` rows without rebuilding.
    void reserve(size_t rows) { rows_.reserve(rows); }

    // True when changing `slotIndex` can change the delivery a record names.
    static bool NamesDelivery(int slotIndex);
    // True when `a` and `b` hold the same delivery, by the rule above.
    static bool SameDelivery(RecordView a, RecordView b);
    // The name of the copy `rec` holds, as one string equal for the same
    // delivery; empty when it has no copy number.
    static std::string CopyKey(RecordView rec);
    // A record holding only the slots that name the copy `rec` holds: the
    // same delivery, and the same CopyKey.
    static TArMastData CopyOnly(RecordView rec);

  private:
    static std::string Key(RecordView rec);

    const TArMast& table_;
    std::unordered_multimap<std::string, int> rows_;  // by Key
};

}  // namespace vm
