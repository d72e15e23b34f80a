#pragma once
// One line of Master.dat <-> one record. Plain functions, no state, no log.
#include <string>
#include <string_view>

#include "core/Record.h"

namespace vm {

// Input: one line of the file without its line end (the LF and a CR just
// before it removed); any bytes. Every TAB byte separates two fields, as the
// writer escapes every TAB inside a field.
// Puts field 1 unchanged into slot 1; returns false, leaving slots 2..23
// unspecified, when it is not an integer. Otherwise puts UnescapeField of
// fields 2..23 into slots 2..23 (missing fields give empty slots, fields past
// the 23rd are ignored) and returns true. `consumed` follows the byte offset
// of the field being handled, so a caller that catches a failure can report
// the rest of the line.
bool ParseMasterLine(std::string_view line, TArMastData& rec, size_t& consumed);

// The same where the line lies: data[begin, end) is cut and its escapes are
// undone in place (the bytes change), and `spans` (offsets from `data`)
// receive the slots; `consumed` counts from `begin`.
bool CutMasterLine(char* data, size_t begin, size_t end, SlotSpans& spans, size_t& consumed);

// Appends the file line of `rec` stored at `row` (no line end): "%4.4d" of
// row + 1, then for each slot 2..23 a TAB and EscapeField of the slot. A lone
// CR or lone LF is written as CR LF first (EscapeField(WithCrLfBreaks(slot))),
// so the line never breaks.
void AppendMasterLine(std::string& out, RecordView rec, int row);

// Appends "%4.4d" of `n`; n >= 0 (FormatRecNo without the formatting engine,
// as every row of a load and a save takes one).
void AppendRecNo(std::string& out, int n);

// Length of `s` without the bytes <= 0x20 at both ends.
size_t TrimmedLength(std::string_view s);

}  // namespace vm
