// The service's decoders of what clients send: form bodies, percent escapes
// and the attachment download query.
#include <cstdint>

#include "FormCodec.h"
#include "FuzzCheck.h"

using namespace vm;
using namespace vm::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = fuzz::Bytes(data, size);

    const FormFields form = DecodeUrlForm(in);
    // Sums decoded names and values only; separators add nothing and an escape shrinks, as "%41"
    // is three bytes in and one out, so the sum cannot pass the input's size.
    size_t total = 0;
    for (const auto& [name, value] : form.all()) {
        fuzz::Require(form.has(name), "a decoded field is not found");
        total += name.size() + value.size();
    }
    fuzz::Require(total <= in.size(), "decoded fields longer than the body");

    const std::string plain = PercentDecode(in, false);
    fuzz::Require(plain.size() <= in.size(), "percent decoding grew the text");
    // A "+" counts as plain text here: with false passed, "a+b" must come back as "a+b".
    if (in.find('%') == std::string_view::npos)
        fuzz::Require(plain == in, "text without escapes changed");

    // Input that does not parse as a query gives no value, and the checks inside are skipped.
    if (auto q = ParseTenpuQuery(in)) {
        fuzz::Require(q->file.size() + q->toUser.size() + q->toNo.size() <= in.size(),
                      "query parts longer than the target");
        fuzz::Require(q->toNo.find('&') == std::string::npos, "TONO runs past its field");
    }
    return 0;
}
