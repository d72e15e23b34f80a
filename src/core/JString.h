#pragma once
// Character-wise routines on NUL-terminated CP932 text: a two-byte character
// counts as one character and is never split. Positions into the text are
// pointers; character indexes are 1-based.
#include <string>
#include <string_view>

namespace vm {

bool jIsDbcs(const char* p);
int jNext(const char*& p);
int jCompareChar(const char*& a, const char*& b, bool ignoreCase1, bool ignoreCase2);
const char* jMatch(const char* t, const char* pat);
// Walks up to n characters (0 = to the end); returns the characters walked and
// stores the bytes they cover in *bytes when given.
int jCount(const char* p, int n, int* bytes = nullptr);
std::string jCopy(const std::string& s, int index, int count);
int jPos(const std::string& pat, const std::string& s);

std::string HexByte(unsigned char b);
// Bytes >= 0x80 become "%" and two lower-case hex digits; all else is kept.
std::string EscapeHighBytes(std::string_view s);

// One value of a download query: EscapeHighBytes, and in addition the bytes a
// query decoder would otherwise misread as "%" and two lower-case hex digits:
// "%" (an escape), "&" (the next field), "+" (a blank), "#" (the fragment),
// "?" (a second query start, refused by the service's HTTP server), the blank
// and control bytes (no part of a request line). "=" stays: a value runs to
// the next "&". Trail bytes of two-byte characters lie in 40-7E and are none
// of these.
std::string EscapeQueryValue(std::string_view s);

// At most n bytes from the front of s, never ending on half of a character.
std::string LeadingBytes(std::string_view s, size_t n);

}  // namespace vm
