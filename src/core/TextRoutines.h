#pragma once
// Record and answer routines on CP932 byte strings. Plain functions, no state,
// no log lines.
#include <string>
#include <string_view>

#include "Record.h"

namespace vm {

// Cuts the part before the first occurrence of `delim` off `text` into `head`.
// The search folds ASCII A-Z to lower case and never matches starting on a
// trail byte. No match (or an empty delimiter): head = text, text = "".
void GetToken(std::string_view delim, std::string& text, std::string& head);

// Empties slots 1..23, then fills them with the pieces of `line` between TAB
// bytes (a trailing TAB gives no extra piece), a piece holding a 0x0C
// through UnescapeField: the slot takes the text it means, here where it
// enters, so no reader undoes escapes again. Returns true when
// slot 1 parses as an integer. A line of 2 GiB or more (more than a record
// holds) gives no record.
bool SplitRecord(std::string_view line, TArMastData& rec);
// The same cut as spans from the start of `line` (slots 0 and 24 and those
// past the last column empty), for reading the columns where they lie.
bool CutRecordColumns(std::string_view line, SlotSpans& spans);

// TAB -> 0C 08, then CR LF -> 0C 0B. Lone CR or LF stay.
std::string EscapeField(std::string_view s);
// Lone CR and lone LF become CR LF; CR LF pairs stay. EscapeField of the
// result holds no line break at all.
std::string WithCrLfBreaks(std::string_view s);
// 0C 08 -> TAB, then 0C 0B -> CR LF.
std::string UnescapeField(std::string_view s);
// The same for field[0, size), written at `out`, which has `size` bytes of
// room and may be `field` itself (the text only shrinks); returns its size.
size_t UnescapeFieldInto(char* out, const char* field, size_t size);

// Case-sensitive replacement, left to right, no rescanning, never matching on
// a trail byte.
void ReplaceAll(std::string& text, std::string_view search, std::string_view repl);

// Optional sign and decimal digits, as many as there are.
bool IsInteger(std::string_view s);
// The same, fitting in 32 bits.
bool ParseInt(std::string_view s, long& value);

// "%4.4d" formatting of a row number.
std::string FormatRecNo(long n);

// Replaces "%d" (first occurrence) in a CP932 pattern with the number.
std::string FormatCount(const std::string& pattern, long n);

// Strips bytes <= 0x20 at both ends (blanks and control bytes).
std::string TrimBytes(std::string_view s);
// The same where the bytes lie.
std::string_view TrimmedView(std::string_view s);

}  // namespace vm
