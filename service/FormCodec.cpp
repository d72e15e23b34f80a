/*
 * Turns raw request text into fields, download parameters and attachment names. DecodeUrlForm cuts
 * a body at its separators first and has PercentDecode work on each name and value afterwards, so
 * an escaped "&" or "=" stays data. ParseTenpuQuery decodes nothing and leaves that to its caller.
 */
#include "FormCodec.h"

#include "core/Dbcs.h"
#include "core/TextRoutines.h"

namespace vm::service {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// get() hands out a reference, so its answer for a missing name must outlive the call.
const std::string& Empty() {
    static const std::string empty;
    return empty;
}

}  // namespace

void FormFields::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

bool FormFields::has(std::string_view name) const {
    for (const auto& f : fields_)
        if (f.first == name) return true;
    return false;
}

// The reference points into fields_, so a later add() may invalidate it. Only has() tells a
// missing name from an empty value.
const std::string& FormFields::get(std::string_view name) const {
    for (const auto& f : fields_)
        if (f.first == name) return f.second;
    return Empty();
}

std::string PercentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Both digits must lie inside s: "%41" passes at i = 0 and gives 4 * 16 + 1 = 65, "A",
        // while a final "%4" is copied as it stands.
        if (c == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]);
            int lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

FormFields DecodeUrlForm(std::string_view body) {
    FormFields fields;
    size_t pos = 0;
    // pos may equal the size, where substr() still works and gives an empty piece; after the last
    // piece pos is size + 1, which ends the loop.
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string_view::npos) amp = body.size();
        std::string_view piece = body.substr(pos, amp - pos);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            std::string_view name = piece.substr(0, eq);
            std::string_view value =
                eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            fields.add(PercentDecode(name, true), PercentDecode(value, true));
        }
        pos = amp + 1;
    }
    return fields;
}

std::optional<TenpuQuery> ParseTenpuQuery(std::string_view target) {
    size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    constexpr std::string_view kFile = "FILE=";
    constexpr std::string_view kUser = "&TOUSER=";
    constexpr std::string_view kNo = "&TONO=";
    if (query.substr(0, kFile.size()) != kFile) return std::nullopt;
    // In "FILE=a&b.txt&TOUSER=u&TONO=3" the last match is at 12, so the name is the 7 bytes from
    // 5.
    size_t user = query.rfind(kUser);
    if (user == std::string_view::npos || user < kFile.size()) return std::nullopt;
    TenpuQuery out;
    out.file = std::string(query.substr(kFile.size(), user - kFile.size()));
    std::string_view rest = query.substr(user + kUser.size());
    size_t no = rest.find(kNo);
    if (no == std::string_view::npos) return std::nullopt;
    out.toUser = std::string(rest.substr(0, no));
    rest = rest.substr(no + kNo.size());
    out.toNo = std::string(rest.substr(0, rest.find('&')));
    return out;
}

std::string AttachmentName(std::string_view clientPath) {
    std::string name = AttachmentNamePart(clientPath);
    for (size_t i = 0; i < name.size(); i += CharLen(name, i)) {
        // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and become
        // "_".
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == ',') name[i] = '_';
    }
    // Stored attachments and the lists clients already hold carry this name.
    if (name.empty()) return "file";
    return name;
}

std::string WidePercentToAscii(std::string_view s) {
    std::string out(s);
    ReplaceAll(out, kWidePercent, "%");
    return out;
}

}  // namespace vm::service
