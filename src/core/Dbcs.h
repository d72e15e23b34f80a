#pragma once
// The code page's byte rules (CP932), shared by the client and the service:
// the lead-byte test, the character step, one-character comparisons and the
// name part of an attachment path.
#include <cstddef>
#include <string>
#include <string_view>

namespace vm {

// CP932 lead bytes: 0x81-0x9F and 0xE0-0xFC. Inline: searches and walks ask
// it of nearly every byte.
inline bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Input: i < s.size(). Output: the byte length of the character starting at
// i: 2 for a lead byte with a byte after it, else 1 (a lone lead byte at the
// end counts as one byte, so a walk never runs past the end).
inline size_t CharLen(std::string_view s, size_t i) {
    return IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// Input: `known` <= p <= text.size(), and a character starts at `known`.
// True when one starts at p too: the lead-range bytes just before p pair up
// as lead and trail from the last point known to start a character, so their
// number tells.
inline bool StartsChar(std::string_view text, size_t p, size_t known) {
    size_t q = p;
    while (q > known && IsLeadByte(static_cast<unsigned char>(text[q - 1]))) --q;
    return (p - q) % 2 == 0;
}

// "％", which multipart values carry in place of "%".
inline constexpr std::string_view kWidePercent = "\x81\x93";

// Input: a CP932 attachment name, possibly a path with "\", "/" or ":".
// Output: the text after the last of them that is not the trail byte of a
// two-byte character; empty when that text is empty, "." or "..", which
// cannot name a file (each caller chooses its own stand-in).
std::string AttachmentNamePart(std::string_view path);

// Compare two short strings (in practice one character each); 0 when equal.
// Case-insensitive folding applies to ASCII letters and to the full-width
// Latin letters of CP932.
int CompareTextA(std::string_view a, std::string_view b);
int CompareTextIA(std::string_view a, std::string_view b);

}  // namespace vm
