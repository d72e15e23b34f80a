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
// Rows are filed under a hash of part of their name in one flat array (open
// addressing), so filing 32,767 rows touches little memory; a lookup confirms
// a hit by comparing the whole name, so it is exact.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Record.h"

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
    void clear();
    // Room for `rows` rows without rebuilding.
    void reserve(size_t rows);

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
    static constexpr int32_t kEmpty = -1;
    static constexpr int32_t kRemoved = -2;
    // Eight bytes, so the whole index of a full table stays in cache.
    struct Slot {
        uint32_t hash;
        int32_t row;
    };

    static uint32_t Hash(RecordView rec);
    void rebuild(size_t slotCount);

    const TArMast& table_;
    std::vector<Slot> slots_;  // size is a power of two, at most half in use
    size_t used_ = 0;          // rows filed plus removed marks
};

}  // namespace vm
