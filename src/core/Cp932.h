#pragma once
// Conversion between UTF-8 and CP932 (glibc iconv "CP932"), used only at the
// edges: widgets, source literals, the service's console.
#include <string>
#include <string_view>

namespace vm {

// Input: any UTF-8 text. A character CP932 cannot hold, or a malformed
// UTF-8 sequence, becomes "?".
std::string Utf8ToCp932(std::string_view utf8);

// Input: any byte string. A byte sequence that is not valid CP932 becomes "?".
std::string Cp932ToUtf8(std::string_view cp932);

}  // namespace vm
