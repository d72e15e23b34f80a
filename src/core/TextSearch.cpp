#include "TextSearch.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Dbcs.h"

namespace vm {

namespace {

// Half-width 0xA1..0xDF (｡ to ﾟ) as their full-width CP932 characters.
constexpr std::array<std::uint16_t, 63> kHalfToFull = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B};

constexpr unsigned char kVoicedMark = 0xDE;      // ﾞ
constexpr unsigned char kSemiVoicedMark = 0xDF;  // ﾟ
constexpr unsigned char kHalfU = 0xB3;           // ｳ
constexpr std::uint16_t kFullVu = 0x8394;        // ヴ

// ｶ..ﾄ and ﾊ..ﾎ take ﾞ: the voiced full-width form follows the plain one.
bool TakesVoiced(unsigned char c) {
    return (c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE);
}
// ﾊ..ﾎ take ﾟ: the semi-voiced form comes two after the plain one.
bool TakesSemiVoiced(unsigned char c) {
    return c >= 0xCA && c <= 0xCE;
}

// The ASCII character a full-width CP932 character stands for (letters in
// lower case), or 0. ＂ and ＇ have two codes each in CP932.
unsigned char FullWidthAscii(unsigned char lead, unsigned char trail) {
    if (lead == 0x82) {
        if (trail >= 0x4F && trail <= 0x58) return static_cast<unsigned char>('0' + trail - 0x4F);
        if (trail >= 0x60 && trail <= 0x79) return static_cast<unsigned char>('a' + trail - 0x60);
        if (trail >= 0x81 && trail <= 0x9A) return static_cast<unsigned char>('a' + trail - 0x81);
        return 0;
    }
    if (lead == 0x81) {
        struct Pair {
            unsigned char trail, ascii;
        };
        static constexpr Pair kRow81[] = {
            {0x40, ' '}, {0x43, ','}, {0x44, '.'}, {0x46, ':'}, {0x47, ';'}, {0x48, '?'},
            {0x49, '!'}, {0x4D, '`'}, {0x4F, '^'}, {0x51, '_'}, {0x5E, '/'}, {0x5F, '\\'},
            {0x60, '~'}, {0x62, '|'}, {0x69, '('}, {0x6A, ')'}, {0x6D, '['}, {0x6E, ']'},
            {0x6F, '{'}, {0x70, '}'}, {0x7B, '+'}, {0x7C, '-'}, {0x81, '='}, {0x83, '<'},
            {0x84, '>'}, {0x90, '$'}, {0x93, '%'}, {0x94, '#'}, {0x95, '&'}, {0x96, '*'},
            {0x97, '@'}};
        for (const Pair& p : kRow81)
            if (p.trail == trail) return p.ascii;
        return 0;
    }
    if ((lead == 0xEE && trail == 0xFB) || (lead == 0xFA && trail == 0x56)) return '\'';
    if ((lead == 0xEE && trail == 0xFC) || (lead == 0xFA && trail == 0x57)) return '"';
    return 0;
}

// Input: i < s.size(), at the start of a character. Output: the folded code
// of the character there (a byte, or lead << 8 | trail); `next` is where the
// following character starts.
std::uint16_t FoldChar(std::string_view s, size_t i, size_t& next) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (CharLen(s, i) == 2) {
        next = i + 2;
        const auto t = static_cast<unsigned char>(s[i + 1]);
        if (unsigned char a = FullWidthAscii(c, t)) return a;
        return static_cast<std::uint16_t>(c << 8 | t);
    }
    next = i + 1;
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(c + ('a' - 'A'));
    if (c < 0xA1 || c > 0xDF) return c;
    const std::uint16_t full = kHalfToFull[c - 0xA1];
    if (next < s.size()) {
        const auto mark = static_cast<unsigned char>(s[next]);
        if (mark == kVoicedMark && (TakesVoiced(c) || c == kHalfU)) {
            ++next;
            return c == kHalfU ? kFullVu : static_cast<std::uint16_t>(full + 1);
        }
        if (mark == kSemiVoicedMark && TakesSemiVoiced(c)) {
            ++next;
            return static_cast<std::uint16_t>(full + 2);
        }
    }
    return full;
}

// A folded two-byte character that no other character folds to: its bytes
// appear as they are in every text that holds it.
bool HasOneForm(std::uint16_t code) {
    if (code <= 0xFF || code == kFullVu) return false;
    for (size_t k = 0; k < kHalfToFull.size(); ++k) {
        const auto half = static_cast<unsigned char>(0xA1 + k);
        const std::uint16_t full = kHalfToFull[k];
        if (code == full || (TakesVoiced(half) && code == full + 1) ||
            (TakesSemiVoiced(half) && code == full + 2))
            return false;
    }
    return true;
}

// Input: what.size() >= 2. Output: the first position at or after `from`
// where `text` holds the bytes of `what`, or npos. The bytes after the first
// are compared here: a call to compare them costs more than they do.
size_t FindBytes(std::string_view text, std::string_view what, size_t from) {
    if (text.size() < what.size() || from > text.size() - what.size())
        return std::string_view::npos;
    const char* p = text.data() + from;
    const char* const last = text.data() + (text.size() - what.size());
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, what[0], size_t(last - p) + 1));
        if (!p) break;
        size_t k = 1;
        while (k < what.size() && p[k] == what[k]) ++k;
        if (k == what.size()) return size_t(p - text.data());
        ++p;
    }
    return std::string_view::npos;
}

void Append(std::string& out, std::uint16_t code) {
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

}  // namespace

std::string FoldForSearch(std::string_view cp932) {
    std::string out;
    out.reserve(cp932.size());
    for (size_t i = 0, next = 0; i < cp932.size(); i = next) Append(out, FoldChar(cp932, i, next));
    return out;
}

TextSearch::TextSearch(std::string_view cp932) {
    for (size_t i = 0, next = 0; i < cp932.size(); i = next)
        needle_.push_back(FoldChar(cp932, i, next));
    const auto first = std::find_if(needle_.begin(), needle_.end(), HasOneForm);
    const auto end = std::find_if_not(first, needle_.end(), HasOneForm);
    for (auto it = first; it != end; ++it) Append(anchor_, *it);
    anchorLeads_ = first == needle_.begin() && !anchor_.empty();
    anchorChars_ = size_t(end - first);
}

bool TextSearch::MatchesAt(std::string_view text, size_t at, size_t from) const {
    size_t i = at;
    for (size_t k = from; k < needle_.size(); ++k) {
        if (i >= text.size()) return false;
        size_t next = 0;
        if (FoldChar(text, i, next) != needle_[k]) return false;
        i = next;
    }
    return true;
}

bool TextSearch::FoundIn(std::string_view text) const {
    if (needle_.empty()) return true;
    if (!anchor_.empty()) {
        size_t p = FindBytes(text, anchor_, 0);
        if (p == std::string_view::npos) return false;
        if (anchorLeads_) {
            // Only a find that starts a character counts. The lead-range
            // bytes just before it pair up as lead and trail from the last
            // point known to start a character, so their number tells.
            size_t known = 0;
            for (; p != std::string_view::npos; p = FindBytes(text, anchor_, p + 1)) {
                size_t q = p;
                while (q > known && IsLeadByte(static_cast<unsigned char>(text[q - 1]))) --q;
                const bool starts = (p - q) % 2 == 0;
                if (starts && MatchesAt(text, p + anchor_.size(), anchorChars_)) return true;
                known = starts ? p : p + 1;
            }
            return false;
        }
    }
    // Character by character, as folded: ﾞ after ｶ is part of ガ, not a
    // character where the word could start.
    for (size_t i = 0, next = 0; i < text.size(); i = next)
        if (FoldChar(text, i, next) == needle_[0] && MatchesAt(text, next, 1)) return true;
    return false;
}

}  // namespace vm
