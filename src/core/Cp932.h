#pragma once
// Conversion between UTF-8 and CP932 (glibc iconv "CP932"), used only at the
// edges: widgets, source literals, the service's console; and the check of
// text that comes from outside.
#include <string>
#include <string_view>

namespace vm {

// Input: any UTF-8 text. A character CP932 cannot hold, or a malformed
// UTF-8 sequence, becomes "?".
std::string Utf8ToCp932(std::string_view utf8);

// Input: any byte string. A byte sequence that is not valid CP932 becomes "?".
std::string Cp932ToUtf8(std::string_view cp932);

// True when every byte sequence of `s` is a CP932 character (as glibc iconv
// "CP932" decodes it): no stray lead or trail byte, no unassigned code.
bool IsCp932(std::string_view s);

}  // namespace vm
