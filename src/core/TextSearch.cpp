#include "TextSearch.h"

#include <array>
#include <cstdlib>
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

// The ASCII characters of the full-width symbols on lead byte 0x81, by
// trail byte; 0 for the rest. Punctuation (、。「」) lies there too, and is
// most of what Japanese text holds besides kana and kanji.
constexpr std::array<unsigned char, 256> kRow81 = [] {
    struct Pair {
        unsigned char trail, ascii;
    };
    constexpr Pair kPairs[] = {
        {0x40, ' '}, {0x43, ','}, {0x44, '.'}, {0x46, ':'}, {0x47, ';'},  {0x48, '?'}, {0x49, '!'},
        {0x4D, '`'}, {0x4F, '^'}, {0x51, '_'}, {0x5E, '/'}, {0x5F, '\\'}, {0x60, '~'}, {0x62, '|'},
        {0x69, '('}, {0x6A, ')'}, {0x6D, '['}, {0x6E, ']'}, {0x6F, '{'},  {0x70, '}'}, {0x7B, '+'},
        {0x7C, '-'}, {0x81, '='}, {0x83, '<'}, {0x84, '>'}, {0x90, '$'},  {0x93, '%'}, {0x94, '#'},
        {0x95, '&'}, {0x96, '*'}, {0x97, '@'}};
    std::array<unsigned char, 256> row{};
    for (const Pair& p : kPairs) row[p.trail] = p.ascii;
    return row;
}();

// The ASCII character a full-width CP932 character stands for (letters in
// lower case), or 0. ＂ and ＇ have two codes each in CP932.
unsigned char FullWidthAscii(unsigned char lead, unsigned char trail) {
    if (lead == 0x82) {
        if (trail >= 0x4F && trail <= 0x58) return static_cast<unsigned char>('0' + trail - 0x4F);
        if (trail >= 0x60 && trail <= 0x79) return static_cast<unsigned char>('a' + trail - 0x60);
        if (trail >= 0x81 && trail <= 0x9A) return static_cast<unsigned char>('a' + trail - 0x81);
        return 0;
    }
    if (lead == 0x81) return kRow81[trail];
    if ((lead == 0xEE && trail == 0xFB) || (lead == 0xFA && trail == 0x56)) return '\'';
    if ((lead == 0xEE && trail == 0xFC) || (lead == 0xFA && trail == 0x57)) return '"';
    return 0;
}

// FoldChar past ASCII.
std::uint16_t FoldWideChar(std::string_view s, size_t i, size_t& next) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (CharLen(s, i) == 2) {
        next = i + 2;
        const auto t = static_cast<unsigned char>(s[i + 1]);
        if (unsigned char a = FullWidthAscii(c, t)) return a;
        return static_cast<std::uint16_t>(c << 8 | t);
    }
    next = i + 1;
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

// Input: i < s.size(), at the start of a character. Output: the folded code
// of the character there (a byte, or lead << 8 | trail); `next` is where the
// following character starts. ASCII is folded here, small enough to inline:
// words of letters and digits fold mostly ASCII around their finds.
[[gnu::always_inline]] inline std::uint16_t FoldChar(std::string_view s, size_t i, size_t& next) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return FoldWideChar(s, i, next);
    next = i + 1;
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint16_t>(c + ('a' - 'A')) : c;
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

// Input: a character starts at p, and at `known` <= p. True when it is a ﾞ
// or ﾟ that the half-width kana before it takes: folding reads the two as
// one character, so no word starts at the mark.
bool JoinsKana(std::string_view text, size_t p, size_t known) {
    const auto mark = static_cast<unsigned char>(text[p]);
    if (p == 0 || (mark != kVoicedMark && mark != kSemiVoicedMark)) return false;
    const auto kana = static_cast<unsigned char>(text[p - 1]);
    const bool takes =
        mark == kVoicedMark ? TakesVoiced(kana) || kana == kHalfU : TakesSemiVoiced(kana);
    return takes && StartsChar(text, p - 1, known < p ? known : 0);
}

// The byte forms a text can hold of the folded character `code`, each of
// one or two bytes: the character itself, an ASCII letter's capital, the
// full-width forms of ASCII, the half-width forms of katakana.
std::vector<std::string> FormsOf(std::uint16_t code) {
    std::vector<std::string> forms;
    auto add = [&](unsigned a, int b) {
        forms.emplace_back(1, static_cast<char>(a));
        if (b >= 0) forms.back() += static_cast<char>(b);
    };
    if (code <= 0xFF) {
        add(code, -1);
        if (code >= 'a' && code <= 'z') add(code - ('a' - 'A'), -1);
        if (code == 0 || code > 0x7F) return forms;
        for (unsigned lead : {0x81u, 0x82u, 0xEEu, 0xFAu})
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
                if (FullWidthAscii(static_cast<unsigned char>(lead),
                                   static_cast<unsigned char>(trail)) == code)
                    add(lead, static_cast<int>(trail));
        return forms;
    }
    add(code >> 8, code & 0xFF);
    for (size_t k = 0; k < kHalfToFull.size(); ++k) {
        const auto half = static_cast<unsigned char>(0xA1 + k);
        const std::uint16_t full = kHalfToFull[k];
        if (code == full) add(half, -1);
        if (TakesVoiced(half) && code == full + 1) add(half, kVoicedMark);
        if (TakesSemiVoiced(half) && code == full + 2) add(half, kSemiVoicedMark);
    }
    if (code == kFullVu) add(kHalfU, kVoicedMark);
    return forms;
}

// The folded code of every two-byte character, by lead << 8 | trail: a
// whole text is folded reading one entry per character instead of testing
// which kind of character it is (in 40% of the time).
const std::vector<std::uint16_t>& FoldedPairs() {
    static const std::vector<std::uint16_t> pairs = [] {
        std::vector<std::uint16_t> codes(0x10000);
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                size_t next = 0;
                codes[lead << 8 | trail] = FoldChar(std::string_view(pair, 2), 0, next);
            }
        }
        return codes;
    }();
    return pairs;
}

void Append(std::string& out, std::uint16_t code) {
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

}  // namespace

void AppendFolded(std::string& out, std::string_view cp932) {
    // Written through a pointer into room made once: the table's search
    // folds every text of the table at its first search after a change.
    // A character folds to at most twice its bytes (ｶ to カ).
    const size_t at = out.size();
    out.resize(at + 2 * cp932.size());
    char* o = out.data() + at;
    const std::vector<std::uint16_t>& pairs = FoldedPairs();
    const size_t n = cp932.size();
    for (size_t i = 0, next = 0; i < n; i = next) {
        const auto c = static_cast<unsigned char>(cp932[i]);
        std::uint16_t code;
        if (IsLeadByte(c) && i + 1 < n) {
            code = pairs[c << 8 | static_cast<unsigned char>(cp932[i + 1])];
            next = i + 2;
        } else {
            code = FoldChar(cp932, i, next);
        }
        if (code > 0xFF) *o++ = static_cast<char>(code >> 8);
        *o++ = static_cast<char>(code & 0xFF);
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

std::string FoldForSearch(std::string_view cp932) {
    std::string out;
    out.reserve(cp932.size());
    AppendFolded(out, cp932);
    return out;
}

TextSearch::TextSearch(std::string_view cp932) {
    for (size_t i = 0, next = 0; i < cp932.size(); i = next) {
        needle_.push_back(FoldChar(cp932, i, next));
        Append(folded_, needle_.back());
    }
    if (needle_.empty()) return;
    // A word that starts with characters of one form (kanji, hiragana) is
    // looked for by their bytes, as they are in every text that holds it;
    // else by each byte form of its first character.
    std::string run;
    for (size_t k = 0; k < needle_.size() && HasOneForm(needle_[k]); ++k) Append(run, needle_[k]);
    if (!run.empty())
        starts_.push_back(run);
    else
        starts_ = FormsOf(needle_[0]);
    if (starts_.size() > kMaxStarts) std::abort();  // a letter has four forms, no character more
    for (size_t f = 0; f < starts_.size(); ++f)
        startsOn_[static_cast<unsigned char>(starts_[f][0])] |= static_cast<std::uint8_t>(1u << f);
}

// Input: a character starts at `at`.
bool TextSearch::MatchesAt(std::string_view text, size_t at) const {
    for (size_t k = 0, i = at; k < needle_.size(); ++k) {
        if (i >= text.size()) return false;
        size_t next = 0;
        if (FoldChar(text, i, next) != needle_[k]) return false;
        i = next;
    }
    return true;
}

// One pass over the text's bytes: at each byte where one of starts_ stands, a find where a
// character starts there (not a kana's mark) and the word matches from there.
bool TextSearch::FoundIn(std::string_view text) const {
    if (needle_.empty()) return true;
    const char* const s = text.data();
    const size_t n = text.size();
    size_t known = 0;  // starts a character, and no later place is known to
    for (size_t p = 0; p < n; ++p) {
        const unsigned which = startsOn_[static_cast<unsigned char>(s[p])];
        if (!which) continue;
        bool stands = false;
        for (size_t f = 0; f < starts_.size() && !stands; ++f) {
            const std::string& start = starts_[f];
            if (!(which >> f & 1) || start.size() > n - p) continue;
            size_t k = 1;
            while (k < start.size() && s[p + k] == start[k]) ++k;
            stands = k == start.size();
        }
        if (!stands) continue;
        const bool starts = StartsChar(text, p, known);
        if (starts && !JoinsKana(text, p, known) && MatchesAt(text, p)) return true;
        known = starts ? p : p + 1;
    }
    return false;
}

}  // namespace vm
