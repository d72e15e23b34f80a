// The word search on any bytes, against the plain rule it keeps: the folded
// word at a character start of the folded text. The first byte says how many
// of the next bytes (up to 15) are the word; the rest is the text.
#include <cstdint>

#include "FuzzCheck.h"
#include "support/FoldedFind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = vm::fuzz::Bytes(data, size);
    if (in.empty()) return 0;
    const std::string_view word = in.substr(1, static_cast<unsigned char>(in[0]) % 16);
    const std::string_view text = in.substr(1 + word.size());
    const bool folded = vmtest::FoundInFolded(word, text);
    vm::fuzz::Require(vm::TextSearch(word).FoundIn(text) == folded,
                      "FoundIn differs from the folded texts");
    vm::fuzz::Require(
        vmtest::FoundInTableRow(std::string(word), std::string(text), vm::slot::Honbun) == folded,
        "the table's search (its folded copy) differs from the folded texts");
    return 0;
}
