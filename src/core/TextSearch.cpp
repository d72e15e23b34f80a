#include "TextSearch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VM_WIDE_SEARCH 1
#endif

#include "Cpu.h"
#include "Dbcs.h"
#include "Record.h"

namespace vm {

namespace {

#if VM_WIDE_SEARCH
template <int Ones, int Twos, bool Letter>
class WideFormHits;  // below, beside FormHits
#endif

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

// The bit of CharPairs that a pair of folded characters sets.
[[gnu::always_inline]] inline unsigned PairBit(std::uint16_t first, std::uint16_t second) {
    return (std::uint32_t(first) * 0x9E3779B1u ^ std::uint32_t(second) * 0x85EBCA77u) >> 24;
}

void SetPair(CharPairs& pairs, std::uint16_t first, std::uint16_t second) {
    const unsigned bit = PairBit(first, second);
    pairs.bits[bit / 64] |= std::uint64_t(1) << (bit % 64);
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

// Input: `known` <= p starts a character. True when one starts at p too: the
// lead-range bytes just before p pair up as lead and trail from the last
// point known to start a character, so their number tells.
bool StartsChar(std::string_view text, size_t p, size_t known) {
    size_t q = p;
    while (q > known && IsLeadByte(static_cast<unsigned char>(text[q - 1]))) --q;
    return (p - q) % 2 == 0;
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

// Input: 0 < n <= 8 bytes readable at p. Output: them, byte k in bits 8k
// and up, zeros above; no byte past them is read, and the loads overlap
// rather than loop. Used only where numbers are stored lowest byte first.
[[gnu::always_inline]] inline std::uint64_t LoadLow(const char* p, size_t n) {
    if (n >= 4) {
        std::uint32_t low = 0, high = 0;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + n - 4, 4);
        return low | std::uint64_t(high) << 8 * (n - 4);
    }
    auto at = [p](size_t k) { return std::uint64_t(static_cast<unsigned char>(p[k])) << 8 * k; };
    return at(0) | at(n / 2) | at(n - 1);
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// Input: eight ASCII bytes. Output: their letters in lower case. A byte
// plus 0x3F reaches 0x80 from 'A' on, plus 0x25 from past 'Z' on; no sum
// carries into the next byte.
std::uint64_t LowerAscii8(std::uint64_t x) {
    const std::uint64_t capitals = (x + 0x3F * kEveryByte) & ~(x + 0x25 * kEveryByte);
    return x | (capitals & 0x80 * kEveryByte) >> 2;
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

namespace {

// The folded code of every character but half-width kana, by a row for its
// lead byte (one row for all one-byte characters) and its last byte: one
// load instead of FoldChar's tests, whose outcome changes from character to
// character in Japanese text.
class CharFolds {
  public:
    static constexpr unsigned kOneByte = 60;  // the row after the 60 lead bytes'

    CharFolds() {
        rowOf_.fill(kOneByte);
        unsigned row = 0;
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead)
            if (IsLeadByte(static_cast<unsigned char>(lead))) rowOf_[lead] = row++;
        for (unsigned c = 0; c <= 0xFF; ++c) {
            const char bytes[2] = {static_cast<char>(c), 0};
            size_t next = 0;
            const std::uint16_t one = FoldChar(std::string_view(bytes, 1), 0, next);
            codes_[kOneByte << 8 | c] = one;
            if (rowOf_[c] == kOneByte) continue;
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                const char pair[2] = {static_cast<char>(c), static_cast<char>(trail)};
                codes_[rowOf_[c] << 8 | trail] = FoldChar(std::string_view(pair, 2), 0, next);
            }
        }
    }
    unsigned rowOf(unsigned char c) const { return rowOf_[c]; }
    // Input: row < kOneByte with `last` a trail byte, or row kOneByte with
    // `last` the character.
    std::uint16_t code(unsigned row, unsigned char last) const { return codes_[row << 8 | last]; }

  private:
    std::array<unsigned, 256> rowOf_{};
    std::array<std::uint16_t, (kOneByte + 1) * 256> codes_{};
};

}  // namespace

// The first search after a load reads every searched text through here.
// Half-width kana, which may join the mark after them, go by FoldChar.
void CharPairs::add(std::string_view cp932) {
    static const CharFolds folds;
    const size_t n = cp932.size();
    const auto* const s = reinterpret_cast<const unsigned char*>(cp932.data());
    std::uint16_t before = 0;
    for (size_t i = 0, next = 0; i < n; i = next) {
        const unsigned char c = s[i];
        std::uint16_t code;
        if (c >= 0xA1 && c <= 0xDF) [[unlikely]] {
            code = FoldWideChar(cp932, i, next);
        } else {
            const unsigned lead = folds.rowOf(c);
            const bool two = lead != CharFolds::kOneByte && i + 1 < n;
            const unsigned char trail = i + 1 < n ? s[i + 1] : 0;
            code = folds.code(two ? lead : CharFolds::kOneByte, two ? trail : c);
            next = i + 1 + size_t(two);
        }
        if (i > 0) SetPair(*this, before, code);
        before = code;
    }
}

TextSearch::TextSearch(std::string_view cp932) {
    for (size_t i = 0, next = 0; i < cp932.size(); i = next)
        needle_.push_back(FoldChar(cp932, i, next));
    for (size_t k = 1; k < needle_.size(); ++k) SetPair(pairs_, needle_[k - 1], needle_[k]);
    const auto first = std::find_if(needle_.begin(), needle_.end(), HasOneForm);
    const auto end = std::find_if_not(first, needle_.end(), HasOneForm);
    for (auto it = first; it != end; ++it) Append(anchor_, *it);
    anchorLeads_ = first == needle_.begin() && !anchor_.empty();
    anchorChars_ = size_t(end - first);
    if constexpr (std::endian::native == std::endian::little) {
        while (asciiChars_ < needle_.size() && asciiChars_ < 8 && needle_[asciiChars_] < 0x80) {
            asciiWord_ |= std::uint64_t(needle_[asciiChars_]) << 8 * asciiChars_;
            ++asciiChars_;
        }
    }
    // The table gives an escaped text as the file wrote it, which only
    // differs from the text in control characters (TArMast::SearchedReader).
    readsWritten_ = std::none_of(cp932.begin(), cp932.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (needle_.empty()) return;
    if (anchorLeads_) {
        // A character of one form is two bytes.
        formFirst_[0].fill(static_cast<unsigned char>(anchor_[0]));
        formSecond_[0].fill(static_cast<unsigned char>(anchor_[1]));
        foundByForms_ = &TextSearch::FoundFromAnchor;
#if VM_WIDE_SEARCH
        if (HasAvx2()) foundInRows_ = &TextSearch::InRowsWide<WideFormHits<0, 1, false>, true>;
#endif
        return;
    }
    std::vector<std::string> forms = FormsOf(needle_[0]);
    std::stable_sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
        return a.size() < b.size();
    });
    const auto ones = std::count_if(forms.begin(), forms.end(),
                                    [](const std::string& f) { return f.size() == 1; });
    const auto twos = std::ssize(forms) - ones;
    if (forms.size() > kMaxForms) std::abort();  // a letter has four forms, no character more
    for (size_t f = 0; f < forms.size(); ++f) {
        formFirst_[f].fill(static_cast<unsigned char>(forms[f][0]));
        if (forms[f].size() == 2) formSecond_[f].fill(static_cast<unsigned char>(forms[f][1]));
    }
    // A letter has two forms of each size, its cases one bit apart and its
    // full-width forms on one lead byte; no character has more forms.
    const bool letter =
        ones == 2 && twos == 2 && (forms[0][0] ^ forms[1][0]) == 0x20 && forms[2][0] == forms[3][0];
    if (letter)
        Use<2, 2, true>();
    else if (ones == 2 && twos == 2)
        Use<2, 2, false>();
    else if (ones == 1 && twos == 2)
        Use<1, 2, false>();
    else if (ones == 1 && twos == 1)
        Use<1, 1, false>();
    else if (ones == 1 && twos == 0)
        Use<1, 0, false>();
    else if (ones == 0 && twos == 2)
        Use<0, 2, false>();
    else if (ones == 0 && twos == 1)
        Use<0, 1, false>();
    else
        std::abort();
    // A word whose anchor is not its start is first looked for by the
    // anchor, over the whole text.
    if (!anchor_.empty()) foundInRows_ = nullptr;
}

template <int Ones, int Twos, bool Letter>
void TextSearch::Use() {
    foundByForms_ = &TextSearch::FoundByForms<Ones, Twos, Letter>;
#if VM_WIDE_SEARCH
    if (HasAvx2()) foundInRows_ = &TextSearch::InRowsWide<WideFormHits<Ones, Twos, Letter>, false>;
#endif
}

// A word of letters and digits mostly meets ASCII: its first characters
// compared in one go, where the text holds ASCII there too (a byte below
// 0x80 is one character, and folds to its lower case only).
[[gnu::always_inline]] inline size_t TextSearch::AsciiStartAt(std::string_view text,
                                                              size_t at) const {
    if (asciiChars_ == 0 || text.size() - at < asciiChars_) return 0;
    const std::uint64_t x = LoadLow(text.data() + at, asciiChars_);
    if ((x & 0x80 * kEveryByte) != 0) return 0;
    return LowerAscii8(x) == asciiWord_ ? asciiChars_ : std::string_view::npos;
}

bool TextSearch::MatchesAt(std::string_view text, size_t at, size_t from) const {
    // Held here, not read through `this` after every character.
    const std::uint16_t* const word = needle_.data();
    const size_t chars = needle_.size();
    size_t i = at, k = from;
    if (k == 0) {
        const size_t same = AsciiStartAt(text, at);
        if (same == std::string_view::npos) return false;
        i += same;
        k = same;
    }
    for (; k < chars; ++k) {
        if (i >= text.size()) return false;
        size_t next = 0;
        if (FoldChar(text, i, next) != word[k]) return false;
        i = next;
    }
    return true;
}

bool TextSearch::FoundIn(std::string_view text) const {
    // Called three times a record: kept to a jump for the forms.
    if (anchor_.empty() || anchorLeads_) return needle_.empty() || (this->*foundByForms_)(text);
    return FoundByAnchor(text);
}

// Input: the anchor's first two bytes stand at p. True when all its bytes
// do. Compared here: the anchor is a few characters, and a call to compare
// them costs more than they do.
[[gnu::always_inline]] inline bool TextSearch::AnchorAt(std::string_view text, size_t p) const {
    if (anchor_.size() > text.size() - p) return false;
    for (size_t k = 2; k < anchor_.size(); ++k)
        if (text[p + k] != anchor_[k]) return false;
    return true;
}

bool TextSearch::FoundByAnchor(std::string_view text) const {
    return FindBytes(text, anchor_, 0) != std::string_view::npos && (this->*foundByForms_)(text);
}

// Input: a form of the word's first character stands at p; `known` <= p
// starts a character. True when the word is found at p; `known` moves on.
bool TextSearch::FoundAtForm(std::string_view text, size_t p, size_t& known) const {
    const bool byteStart = StartsChar(text, p, known);
    if (byteStart && !JoinsKana(text, p, known) && MatchesAt(text, p, 0)) return true;
    known = byteStart ? p : p + 1;
    return false;
}

namespace {

// Where the forms of a character stand in a block of text: bit k of a
// block's hits is set when one starts at its byte k. Ones and Twos say how
// many one-byte and two-byte forms there are, so the compares unroll;
// Letter, that they are a letter's (see the constructor of TextSearch).
template <int Ones, int Twos, bool Letter>
class FormHits {
  public:
    static constexpr size_t kBlock = 16;
    using Splat = std::array<unsigned char, kBlock>;

#if defined(__SSE2__)
    FormHits(const Splat* first, const Splat* second) {
        for (int f = 0; f < Ones + Twos; ++f) first_[f] = Load(first[f].data());
        for (int f = Ones; f < Ones + Twos; ++f) second_[f] = Load(second[f].data());
        if constexpr (Letter) first_[0] = _mm_or_si128(first_[0], kCaseBit());
    }
    // Input: kBlock + 1 bytes readable at p.
    unsigned InBlock(const char* p) const {
        return Hits(Load(p), Load(p + 1));
    }
    // Input: kBlock bytes readable at p, the text's last. The zero shifted
    // in after them is no form's second byte.
    unsigned InLastBlock(const char* p) const {
        const __m128i here = Load(p);
        return Hits(here, _mm_srli_si128(here, 1));
    }
    // Input: 0 < n < kBlock bytes readable at p, the whole text.
    unsigned InShort(const char* p, size_t n) const {
        std::uint64_t low = 0, high = 0;
        if (n > 8) {
            // Eight bytes twice, the second time ending at the last byte
            // and shifted down past the ones read the first time.
            std::memcpy(&low, p, 8);
            std::memcpy(&high, p + n - 8, 8);
            high >>= 8 * (16 - n);
        } else {
            low = LoadLow(p, n);
        }
        const __m128i here =
            _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
        // The zeros after the text are no form's second byte, but may be a
        // one-byte form's first.
        return Hits(here, _mm_srli_si128(here, 1)) & ((1u << n) - 1);
    }

  private:
    static __m128i Load(const void* p) {
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    }
    static __m128i kCaseBit() {
        return _mm_set1_epi8(0x20);
    }
    unsigned Hits(__m128i here, __m128i after) const {
        if constexpr (Letter) {
            // Both cases in one compare, the lead byte compared once.
            const __m128i ones = _mm_cmpeq_epi8(_mm_or_si128(here, kCaseBit()), first_[0]);
            const __m128i twos = _mm_and_si128(
                _mm_cmpeq_epi8(here, first_[2]),
                _mm_or_si128(_mm_cmpeq_epi8(after, second_[2]), _mm_cmpeq_epi8(after, second_[3])));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ones, twos)));
        }
        __m128i hits = _mm_setzero_si128();
        for (int f = 0; f < Ones; ++f) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(here, first_[f]));
        for (int f = Ones; f < Ones + Twos; ++f)
            hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(here, first_[f]),
                                                    _mm_cmpeq_epi8(after, second_[f])));
        return static_cast<unsigned>(_mm_movemask_epi8(hits));
    }
    __m128i first_[Ones + Twos]{}, second_[Ones + Twos]{};
#else
    FormHits(const Splat* first, const Splat* second) {
        for (int f = 0; f < Ones + Twos; ++f) {
            first_[f] = first[f][0];
            second_[f] = second[f][0];
        }
    }
    unsigned InBlock(const char* p) const {
        return Hits(p, kBlock + 1);
    }
    unsigned InLastBlock(const char* p) const {
        return Hits(p, kBlock);
    }
    unsigned InShort(const char* p, size_t n) const {
        return Hits(p, n);
    }

  private:
    // The hits in the first min(n, kBlock) bytes at p, of n readable.
    unsigned Hits(const char* p, size_t n) const {
        unsigned hits = 0;
        for (size_t k = 0; k < kBlock && k < n; ++k) {
            const auto here = static_cast<unsigned char>(p[k]);
            for (int f = 0; f < Ones + Twos; ++f)
                if (here == first_[f] &&
                    (f < Ones || (k + 1 < n && static_cast<unsigned char>(p[k + 1]) == second_[f])))
                    hits |= 1u << k;
        }
        return hits;
    }
    unsigned char first_[Ones + Twos]{}, second_[Ones + Twos]{};
#endif
};

#if VM_WIDE_SEARCH
// FormHits 32 bytes at a time (AVX2), for a text that may be read past its
// end: a block is read whole and the hits past the end are dropped.
template <int Ones, int Twos, bool Letter>
class WideFormHits {
  public:
    static constexpr size_t kBlock = 32;
    // A block and the byte after it, read from the last byte of a text on.
    static_assert(RecordBytes::kReadablePast >= kBlock);
    using Narrow = FormHits<Ones, Twos, Letter>;
    using Splat = std::array<unsigned char, 16>;

    __attribute__((target("avx2"), always_inline))
    WideFormHits(const Splat* first, const Splat* second) {
        for (int f = 0; f < Ones + Twos; ++f) first_[f] = Splat32(first[f][0]);
        for (int f = Ones; f < Ones + Twos; ++f) second_[f] = Splat32(second[f][0]);
        if constexpr (Letter) first_[0] = _mm256_or_si256(first_[0], Splat32(0x20));
    }
    // Input: kBlock + 1 bytes readable at p; n > 0 of them are the text's.
    __attribute__((target("avx2"), always_inline)) std::uint32_t InBlock(const char* p,
                                                                         size_t n) const {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        __m256i hits;
        if constexpr (Letter) {
            const __m256i ones = _mm256_cmpeq_epi8(_mm256_or_si256(here, Splat32(0x20)), first_[0]);
            const __m256i twos =
                _mm256_and_si256(_mm256_cmpeq_epi8(here, first_[2]),
                                 _mm256_or_si256(_mm256_cmpeq_epi8(after, second_[2]),
                                                 _mm256_cmpeq_epi8(after, second_[3])));
            hits = _mm256_or_si256(ones, twos);
        } else {
            hits = _mm256_setzero_si256();
            for (int f = 0; f < Ones; ++f)
                hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(here, first_[f]));
            for (int f = Ones; f < Ones + Twos; ++f)
                hits =
                    _mm256_or_si256(hits, _mm256_and_si256(_mm256_cmpeq_epi8(here, first_[f]),
                                                           _mm256_cmpeq_epi8(after, second_[f])));
        }
        const auto found = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
        return n >= kBlock ? found : found & ((std::uint32_t(1) << n) - 1);
    }

  private:
    __attribute__((target("avx2"), always_inline)) static __m256i Splat32(unsigned char c) {
        return _mm256_set1_epi8(static_cast<char>(c));
    }
    __m256i first_[Ones + Twos]{}, second_[Ones + Twos]{};
};
#endif

// Input: from <= text.size(). Output: the first position at or after `from`
// where one of the forms starts, or npos. One pass looks at a block of bytes
// for all the forms together: a byte search per form would read the text
// once per form, and a letter has four. It calls nothing, so the forms stay
// in registers.
template <class Forms>
[[gnu::always_inline]] inline size_t NextForm(const Forms& forms, std::string_view text,
                                              size_t from) {
    constexpr size_t kBlock = Forms::kBlock;
    const char* const s = text.data();
    const size_t n = text.size();
    if (n - from < kBlock) {
        if (n == from) return std::string_view::npos;
        const unsigned hits = forms.InShort(s + from, n - from);
        return hits ? from + size_t(std::countr_zero(hits)) : std::string_view::npos;
    }
    size_t i = from;
    for (; i + kBlock < n; i += kBlock)
        if (const unsigned hits = forms.InBlock(s + i)) return i + size_t(std::countr_zero(hits));
    // The last block ends on the last byte; the bits before i were seen.
    const unsigned hits = forms.InLastBlock(s + n - kBlock) >> (kBlock - (n - i));
    return hits ? i + size_t(std::countr_zero(hits)) : std::string_view::npos;
}

}  // namespace

// The anchor's first two bytes looked for as a pair, 16 bytes at a time: a
// search for its first byte alone stops at every kanji that shares it.
bool TextSearch::FoundFromAnchor(std::string_view text) const {
    const FormHits<0, 1, false> pair(formFirst_.data(), formSecond_.data());
    size_t known = 0;
    for (size_t p = NextForm(pair, text, 0); p != std::string_view::npos;
         p = NextForm(pair, text, p + 1)) {
        const bool starts = StartsChar(text, p, known);
        if (starts && AnchorAt(text, p) &&
            (anchorChars_ == needle_.size() || MatchesAt(text, p + anchor_.size(), anchorChars_)))
            return true;
        known = starts ? p : p + 1;
    }
    return false;
}

// Most texts hold no form at all, or only in trail bytes: the first look
// calls nothing, so the forms stay in registers, and the rest is left to
// FoundFromForm.
template <int Ones, int Twos, bool Letter>
bool TextSearch::FoundByForms(std::string_view text) const {
    using Forms = FormHits<Ones, Twos, Letter>;
    const Forms forms(formFirst_.data(), formSecond_.data());
    size_t known = 0;
    // Forms in trail bytes, and ASCII that differs from the word's, are
    // passed over here.
    size_t p = NextForm(forms, text, 0);
    for (; p != std::string_view::npos; p = NextForm(forms, text, p + 1)) {
        if (!StartsChar(text, p, known)) {
            known = p + 1;
            continue;
        }
        known = p;
        if (AsciiStartAt(text, p) != std::string_view::npos) break;
    }
    return p != std::string_view::npos && FoundFromForm<Forms>(text, p, known);
}

// Input: a form stands at p, the first after `known` <= p, which starts a
// character.
template <class Forms>
[[gnu::noinline]] bool TextSearch::FoundFromForm(std::string_view text, size_t p,
                                                 size_t known) const {
    const Forms forms(formFirst_.data(), formSecond_.data());
    // The smallest position first: `known` only moves forward.
    for (; p != std::string_view::npos; p = NextForm(forms, text, p + 1))
        if (FoundAtForm(text, p, known)) return true;
    return false;
}

std::vector<std::uint8_t> TextSearch::FoundInRows(const TArMast& table,
                                                  const std::vector<int>& rows) const {
    std::vector<std::uint8_t> found(rows.size(), needle_.empty() ? 1 : 0);
    if (needle_.empty()) return found;
    if (!readsWritten_) {
        for (size_t r = 0; r < rows.size(); ++r) {
            const RecordView rec = table.at(rows[r]);
            found[r] = std::any_of(TArMast::kSearched.begin(), TArMast::kSearched.end(),
                                   [&](int s) { return FoundIn(rec[s]); });
        }
        return found;
    }
    if (foundInRows_) {
        (this->*foundInRows_)(table, rows, found.data());
        return found;
    }
    const TArMast::SearchedReader reader = table.searchedReader();
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!reader.pairsOf(rows[r]).holds(pairs_)) continue;
        const auto [body, title, from] = reader.texts(rows[r]);
        found[r] = FoundIn(body) || FoundIn(title) || FoundIn(from);
    }
    return found;
}

#if VM_WIDE_SEARCH
// The first look of FoundByForms (Anchor false) or FoundFromAnchor (Anchor
// true) over a text that may be read past its end, 32 bytes at a time,
// every hit of a block in turn. What follows a likely find calls code of
// 16-byte blocks: the upper halves of the 32-byte registers are cleared
// first, as some processors stall on each such instruction while they are
// in use.
template <class WideForms, bool Anchor>
__attribute__((target("avx2"), always_inline)) inline bool TextSearch::FoundInWide(
    const WideForms& forms, std::string_view text) const {
    const char* const s = text.data();
    const size_t n = text.size();
    size_t known = 0;
    for (size_t i = 0; i < n; i += WideForms::kBlock) {
        for (std::uint32_t hits = forms.InBlock(s + i, n - i); hits; hits &= hits - 1) {
            const size_t p = i + size_t(std::countr_zero(hits));
            if (!StartsChar(text, p, known)) {
                known = p + 1;
                continue;
            }
            known = p;
            if constexpr (Anchor) {
                if (!AnchorAt(text, p)) continue;
                if (anchorChars_ == needle_.size()) return true;
                _mm256_zeroupper();
                if (MatchesAt(text, p + anchor_.size(), anchorChars_)) return true;
            } else if (AsciiStartAt(text, p) != std::string_view::npos) {
                _mm256_zeroupper();
                return FoundFromForm<typename WideForms::Narrow>(text, p, known);
            }
        }
    }
    return false;
}

// One pass over the rows with the forms held in registers throughout. A
// row that lacks one of the word's pairs is passed over unread. The texts of
// the others are asked of memory some rows before they are read: where few
// rows hold the pairs, they lie far apart, and each would otherwise wait for
// its bytes. `found` arrives all zero.
template <class WideForms, bool Anchor>
__attribute__((target("avx2"))) void TextSearch::InRowsWide(const TArMast& table,
                                                            const std::vector<int>& rows,
                                                            std::uint8_t* found) const {
    const WideForms forms(formFirst_.data(), formSecond_.data());
    const TArMast::SearchedReader reader = table.searchedReader();
    const int* const row = rows.data();
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs_.bits.data()));
    auto look = [&](size_t r) __attribute__((target("avx2"), always_inline)) {
        const auto [body, title, from] = reader.texts(row[r]);
        found[r] = FoundInWide<WideForms, Anchor>(forms, body) ||
                   FoundInWide<WideForms, Anchor>(forms, title) ||
                   FoundInWide<WideForms, Anchor>(forms, from);
    };
    // The rows asked for and not read yet, oldest at `next`.
    constexpr size_t kAhead = 8;
    std::array<size_t, kAhead> waiting{};
    size_t next = 0, held = 0;
    for (size_t r = 0, count = rows.size(); r < count; ++r) {
        const __m256i pairs = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(reader.pairsOf(row[r]).bits.data()));
        if (!_mm256_testc_si256(pairs, word)) continue;
        for (const std::string_view text : reader.texts(row[r])) {
            _mm_prefetch(text.data(), _MM_HINT_T0);
            _mm_prefetch(text.data() + text.size(), _MM_HINT_T0);
        }
        if (held < kAhead) {
            waiting[(next + held++) % kAhead] = r;
            continue;
        }
        look(waiting[next]);
        waiting[next] = r;
        next = (next + 1) % kAhead;
    }
    for (; held > 0; --held, next = (next + 1) % kAhead) look(waiting[next]);
}
#endif

}  // namespace vm
