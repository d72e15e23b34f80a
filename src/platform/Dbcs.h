#pragma once
// The code page's lead-byte test and one-character comparisons (CP932).
#include <string_view>

namespace vm {

// CP932 lead bytes: 0x81-0x9F and 0xE0-0xFC.
bool IsLeadByte(unsigned char b);

// Compare two short strings (in practice one character each); 0 when equal.
// Case-insensitive folding applies to ASCII letters and to the full-width
// Latin letters of CP932.
int CompareTextA(std::string_view a, std::string_view b);
int CompareTextIA(std::string_view a, std::string_view b);

}  // namespace vm
