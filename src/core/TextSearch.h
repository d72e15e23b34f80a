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

namespace vm {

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
// The same, appended to `out`.
void AppendFolded(std::string& out, std::string_view cp932);

// One word to find, prepared once for many texts.
class TextSearch {
  public:
    // Input: the word as typed, CP932.
    explicit TextSearch(std::string_view cp932);
    bool empty() const { return needle_.empty(); }
    // Input: any byte string, read as FoldForSearch reads it. True when the
    // folded word occurs in the folded text, starting on a character of it.
    bool FoundIn(std::string_view text) const;
    // The word as FoldForSearch gives it: what a search over folded texts
    // looks for.
    const std::string& folded() const { return folded_; }

  private:
    static constexpr size_t kMaxStarts = 4;
    bool MatchesAt(std::string_view text, size_t at) const;

    // The folded word, one code per character (a byte, or lead << 8 | trail).
    std::vector<std::uint16_t> needle_;
    std::string folded_;
    // The bytes a find begins with: the word's first characters while they
    // have one form only (kanji, hiragana, most symbols), else each byte
    // form of its first character (FormsOf).
    std::vector<std::string> starts_;
    // By byte: bit f set when starts_[f] begins with it.
    std::array<std::uint8_t, 256> startsOn_{};
};

}  // namespace vm
