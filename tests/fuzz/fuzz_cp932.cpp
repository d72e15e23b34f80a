// The CP932 codec. Whatever comes in, what Utf8ToCp932 gives is CP932, and
// text that is CP932 keeps its characters through UTF-8 and back.
#include <cstdint>

#include "FuzzCheck.h"
#include "core/Cp932.h"

using namespace vm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = fuzz::Bytes(data, size);
    const std::string fromUtf8 = Utf8ToCp932(in);
    fuzz::Require(IsCp932(fromUtf8), "Utf8ToCp932 gave bytes that are not CP932");
    const std::string utf8 = Cp932ToUtf8(in);
    const std::string back = Utf8ToCp932(utf8);
    fuzz::Require(IsCp932(back), "CP932 -> UTF-8 -> CP932 gave bytes that are not CP932");
    if (IsCp932(in))
        fuzz::Require(Cp932ToUtf8(back) == utf8, "CP932 text changed through UTF-8 and back");
    return 0;
}
