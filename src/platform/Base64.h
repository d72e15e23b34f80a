#pragma once
// Standard base64 (RFC 4648, with padding) over byte strings.
#include <optional>
#include <string>
#include <string_view>

namespace vm {

std::string ToBase64(std::string_view bytes);
// Input: base64 text; surrounding blanks and line breaks are ignored.
// std::nullopt when it is not valid base64.
std::optional<std::string> FromBase64(std::string_view text);

}  // namespace vm
