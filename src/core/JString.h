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

}  // namespace vm
