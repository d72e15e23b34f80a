// What the service takes from the parts of a multipart send: attachment names
// cut from a client's path, and values whose full-width percent signs become
// "%". The input holds the parts' file names and values, cut at NUL bytes.
// An attachment name goes into comma-separated lists and into the lines and
// TAB-separated columns of a fetch answer, so it must carry none of those
// separators, nor a path.
#include <cstdint>

#include "FormCodec.h"
#include "FuzzCheck.h"
#include "core/Dbcs.h"

using namespace vm;
using namespace vm::service;

namespace {

void CheckName(const std::string& name) {
    fuzz::Require(!name.empty() && name != "." && name != "..", "empty or dot attachment name");
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A lead byte takes the next byte with it, as every list and path
        // reader of these names does.
        if (IsLeadByte(c) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        fuzz::Require(c >= 0x20 && c != 0x7F, "control byte in an attachment name");
        fuzz::Require(c != ',' && c != '/' && c != '\\' && c != ':',
                      "separator in an attachment name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = fuzz::Bytes(data, size);
    for (size_t start = 0; start <= in.size();) {
        size_t end = in.find('\0', start);
        if (end == std::string_view::npos) end = in.size();
        const std::string_view part = in.substr(start, end - start);
        CheckName(AttachmentName(part));
        const std::string value = WidePercentToAscii(part);
        fuzz::Require(value.size() <= part.size(), "a value grew");
        start = end + 1;
    }
    return 0;
}
