#include "MasterLine.h"

#include <cstring>

#include "core/TextRoutines.h"

namespace vm {
namespace {

inline bool Has(std::string_view s, char c) {
    return !s.empty() && std::memchr(s.data(), c, s.size()) != nullptr;
}

void AssignUnescaped(std::string& slotText, std::string_view field) {
    if (Has(field, '\x0C'))
        slotText = UnescapeField(field);
    else
        slotText.assign(field);
}

void AppendEscaped(std::string& out, const std::string& s) {
    if (!Has(s, '\t') && !Has(s, '\r') && !Has(s, '\n')) {
        out.append(s);
        return;
    }
    out.append(EscapeField(WithCrLfBreaks(s)));
}

}  // namespace

bool ParseMasterLine(std::string_view line, TArMastData& rec, size_t& consumed) {
    consumed = 0;
    size_t tab = line.find('\t');
    rec[slot::RecNo].assign(line.substr(0, tab));
    if (!IsInteger(rec[slot::RecNo])) return false;
    bool more = tab != std::string_view::npos;
    size_t pos = more ? tab + 1 : line.size();
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i) {
        consumed = pos;
        // Like cutting tokens while the rest is not empty: a trailing TAB
        // gives no extra field.
        if (!more || pos >= line.size()) {
            rec[i].clear();
            more = false;
            continue;
        }
        size_t next = line.find('\t', pos);
        size_t end = next == std::string_view::npos ? line.size() : next;
        AssignUnescaped(rec[i], line.substr(pos, end - pos));
        more = next != std::string_view::npos;
        pos = end + 1;
    }
    return true;
}

void AppendMasterLine(std::string& out, const TArMastData& rec, int row) {
    out.append(FormatRecNo(row + 1));
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i) {
        out.push_back('\t');
        AppendEscaped(out, rec[i]);
    }
}

std::string WithCrLfBreaks(std::string_view s) {
    std::string r;
    r.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            r.append("\r\n");
            ++i;
        } else if (c == '\r' || c == '\n') {
            r.append("\r\n");
        } else {
            r.push_back(c);
        }
    }
    return r;
}

size_t TrimmedLength(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return e - b;
}

}  // namespace vm
