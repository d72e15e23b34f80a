#pragma once
// One line of Master.dat <-> one record. Plain functions, no state, no log.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Record.h"
#include "store/MasterScan.h"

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

// The same as CutMasterLine for a line ScanLines found, whose TABs are known:
// data[cut.begin, cut.end) is cut where it lies into a row's spans `row`
// (every slot written). A line holding a 0x0C has each field's escapes
// undone in place (the bytes change), so every slot reads as CutMasterLine
// would give it; other lines are left unchanged. False when it is no record,
// or longer than a row can span (the spans then unspecified).
bool CutScannedLine(char* data, const LineCut& cut, RowSpans& row);

// The file line of `rec` stored at `row` (no line end): "%4.4d" of row + 1,
// then for each slot 2..23 a TAB and EscapeField of the slot. A lone CR or
// lone LF is written as CR LF first (EscapeField(WithCrLfBreaks(slot))), so
// the line never breaks. Written at `out`, which has MasterLineRoom(rec)
// bytes of room (the line may take fewer; the bytes past its end are
// scratch); returns the line's end.
size_t MasterLineRoom(RecordView rec);
char* WriteMasterLine(char* out, RecordView rec, int row);
// The same appended to `out`.
void AppendMasterLine(std::string& out, RecordView rec, int row);

// Whether the file line of `rec` (WriteMasterLine, at any row) is short
// enough for the next start to take it back, from the journal (below 2 GiB)
// as from Master.dat: nothing is to be stored that would make a longer one.
bool FitsMasterLine(RecordView rec);

// The file line of a row whose slots 2..23 lie in `loaded` as the line it
// was loaded from had them: one after the other, a TAB between them, so the
// line's bytes are its writing but for the line breaks (a lone CR, or a CR
// LF its load unescaped in place). The same bytes as WriteMasterLine, in
// fewer steps. LoadedLineRoom is the room WriteLoadedLine takes, or 0 when
// the row's slots do not lie so (a slot written since, or one that shrank
// when its escapes were undone).
size_t LoadedLineRoom(const RowSpans& row);
char* WriteLoadedLine(char* out, const LoadedBytes& loaded, const RowSpans& row, int recNo);

// "%4.4d" of `n` into `buf`, n >= 0 (FormatRecNo without the formatting
// engine, as every row of a save takes one); returns the text, which lies at
// its end.
std::string_view FormatRecNoInto(char (&buf)[12], int n);

// Length of `s` without the bytes <= 0x20 at both ends.
size_t TrimmedLength(std::string_view s);

}  // namespace vm
