#pragma once
// Finding a word in CP932 text as the user reads it: the full-width and
// half-width forms of a character are the same, Latin letters match in
// either case, hiragana and katakana stay apart. Works on the bytes, so a
// search over the whole table converts nothing to Unicode.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CharPairs.h"

namespace vm {

class TArMast;

// Input: any byte string, read as CP932 (a lead byte takes the next byte as
// its trail, whatever it is; a lone lead byte at the end is one byte).
// Output: the same characters in one form per character as the user sees it:
// - full-width ASCII (Ａ, ０, ！, ％ ...) and the full-width space become ASCII;
// - Latin letters A-Z become a-z;
// - half-width katakana and punctuation become full-width, a half-width kana
//   with ﾞ or ﾟ after it the one voiced character (ｶﾞ -> ガ, ﾊﾟ -> パ, ｳﾞ -> ヴ);
// - everything else, hiragana and kanji included, stays as it is.
// A two-byte character is kept or replaced whole: its trail byte is never
// read as a character of its own.
std::string FoldForSearch(std::string_view cp932);

// One word to find, prepared once for many texts.
class TextSearch {
  public:
    // Input: the word as typed, CP932.
    explicit TextSearch(std::string_view cp932);
    bool empty() const { return needle_.empty(); }
    // Input: any byte string, read as FoldForSearch reads it. True when the
    // folded word occurs in the folded text, starting on a character of it.
    bool FoundIn(std::string_view text) const;
    // For each of `rows` of the table, whether its searched texts
    // (TArMast::kSearched) hold the word: the same as FoundIn on each,
    // in one pass that reads the texts in whole blocks past their ends, and
    // only those of rows that hold the word's pairs of characters.
    std::vector<std::uint8_t> FoundInRows(const TArMast& table, const std::vector<int>& rows) const;

  private:
    static constexpr size_t kMaxForms = 4;
    static constexpr size_t kBlock = 16;
    using Splat = std::array<unsigned char, kBlock>;
    bool MatchesAt(std::string_view text, size_t at, size_t from) const;
    // Input: a character starts at `at`. Output: asciiChars_ when the word's
    // first characters are found there as ASCII, npos when ASCII there
    // differs from them, 0 when the text holds no ASCII there to compare.
    size_t AsciiStartAt(std::string_view text, size_t at) const;
    // Apart from FoundIn, which stays small enough to be a jump to the forms.
    [[gnu::noinline]] bool FoundByAnchor(std::string_view text) const;
    bool FoundFromAnchor(std::string_view text) const;
    bool AnchorAt(std::string_view text, size_t p) const;
#if defined(__x86_64__) && defined(__GNUC__)
    template <class WideForms, bool Anchor>
    __attribute__((target("avx2"))) bool FoundInWide(const WideForms& forms,
                                                     std::string_view text) const;
    template <class WideForms, bool Anchor>
    __attribute__((target("avx2"))) void InRowsWide(const TArMast& table,
                                                    const std::vector<int>& rows,
                                                    std::uint8_t* found) const;
#endif
    template <int Ones, int Twos, bool Letter>
    void Use();
    bool FoundAtForm(std::string_view text, size_t p, size_t& known) const;
    template <int Ones, int Twos, bool Letter>
    bool FoundByForms(std::string_view text) const;
    template <class Forms>
    bool FoundFromForm(std::string_view text, size_t p, size_t known) const;

    // The folded word, one code per character (a byte, or lead << 8 | trail).
    std::vector<std::uint16_t> needle_;
    // It holds no control character, so the table's texts may be read as
    // the file wrote them; else each row is read as a record.
    bool readsWritten_ = true;
    // Its pairs of characters: a row whose texts lack one is not read.
    CharPairs pairs_;
    // The bytes of the first run of characters that have one form only
    // (kanji, hiragana, most symbols): every text that holds the word holds
    // these bytes as they are, so a plain byte search finds the candidates.
    std::string anchor_;
    // The run is where the word starts; it holds this many characters.
    bool anchorLeads_ = false;
    size_t anchorChars_ = 0;
    // The word's first characters while they are ASCII (up to eight), as
    // many bytes of asciiWord_ from its lowest.
    size_t asciiChars_ = 0;
    std::uint64_t asciiWord_ = 0;
    // Otherwise the byte forms of the word's first character (FormsOf), the
    // one-byte forms first: each form's first and second byte, repeated
    // over a block so that 16 bytes of text are compared at once. One pass
    // over the text finds the few places where folding has to look.
    std::array<Splat, kMaxForms> formFirst_{}, formSecond_{};
    // FoundByForms made for the number of one- and two-byte forms, and for
    // a letter's forms.
    bool (TextSearch::*foundByForms_)(std::string_view) const = nullptr;
    // FoundInRows made for the forms, where the processor compares 32 bytes
    // at once; null where it asks FoundIn of each text.
    void (TextSearch::*foundInRows_)(const TArMast&, const std::vector<int>&,
                                     std::uint8_t*) const = nullptr;
};

}  // namespace vm
