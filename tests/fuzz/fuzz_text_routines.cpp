// The record and character routines on any bytes: SplitRecord, the field
// escapes, jCopy and jPos. The input is cut at its first NUL into a pattern
// and a text for the character routines.
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "core/JString.h"
#include "core/TextRoutines.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(fuzz::Bytes(data, size));

    TArMastData rec;
    SplitRecord(in, rec);
    // Only an escape (0C 08) gives a column a TAB; unescaping never lengthens.
    const bool escapes = in.find('\x0C') != std::string::npos;
    size_t total = 0;
    for (int i = slot::First; i <= slot::Last; ++i) {
        fuzz::Require(escapes || rec[i].find('\t') == std::string::npos, "TAB inside a column");
        total += rec[i].size();
    }
    fuzz::Require(total <= in.size(), "columns longer than the line");

    const std::string escaped = EscapeField(in);
    fuzz::Require(escaped.find('\t') == std::string::npos, "TAB left by EscapeField");
    fuzz::Require(escaped.find("\r\n") == std::string::npos, "CR LF left by EscapeField");
    if (in.find('\x0C') == std::string::npos)
        fuzz::Require(UnescapeField(escaped) == in, "EscapeField/UnescapeField round trip");
    const std::string flat = EscapeField(WithCrLfBreaks(in));
    fuzz::Require(flat.find_first_of("\t\r\n") == std::string::npos, "line break left in a field");

    // Character routines work on NUL-terminated text.
    const size_t nul = in.find('\0');
    const std::string pat = in.substr(0, nul);
    const std::string text = nul == std::string::npos ? std::string() : in.substr(nul + 1);
    const std::string ctext = text.c_str();
    const int chars = jCount(ctext.c_str(), 0);
    const int pos = jPos(pat, ctext);
    fuzz::Require(pos >= 0 && pos <= chars, "jPos outside the text");
    if (pos > 0) {
        const std::string at = jCopy(ctext, pos, chars);
        fuzz::Require(at.compare(0, std::min(at.size(), pat.size()), pat, 0,
                                 std::min(at.size(), pat.size())) == 0,
                      "jPos points where the pattern does not start");
    }
    const int index = pat.empty() ? 1 : static_cast<unsigned char>(pat[0]) % 16;
    const int count = pat.size() < 2 ? 3 : static_cast<unsigned char>(pat[1]) % 16;
    const std::string piece = jCopy(ctext, index, count);
    fuzz::Require(piece.size() <= ctext.size(), "jCopy longer than the text");
    fuzz::Require(ctext.find(piece) != std::string::npos, "jCopy gave bytes not in the text");
    return 0;
}
