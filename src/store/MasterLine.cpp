#include "MasterLine.h"

#include <algorithm>
#include <cstring>

#include "core/TextRoutines.h"

namespace vm {
namespace {

// UnescapeField in one pass, straight into the slot: 0C 08 -> TAB and
// 0C 0B -> CR LF. One pass gives the same text as the two passes of
// UnescapeField: the first pass removes no byte that could join a 0C 0B pair.
void AssignUnescaped(std::string& slotText, std::string_view field) {
    const char* p = field.data();
    const char* end = p + field.size();
    const char* ff =
        static_cast<const char*>(field.empty() ? nullptr : std::memchr(p, 0x0C, field.size()));
    if (!ff) {
        slotText.assign(field);
        return;
    }
    slotText.clear();
    slotText.reserve(field.size() + 16);
    while (ff) {
        slotText.append(p, ff);
        const char next = ff + 1 < end ? ff[1] : '\0';
        if (next == 0x08) {
            slotText.push_back('\t');
            p = ff + 2;
        } else if (next == 0x0B) {
            slotText.append("\r\n");
            p = ff + 2;
        } else {
            slotText.push_back(0x0C);
            p = ff + 1;
        }
        ff = static_cast<const char*>(p < end ? std::memchr(p, 0x0C, end - p) : nullptr);
    }
    slotText.append(p, end);
}

// EscapeField(WithCrLfBreaks(s)) in one pass, straight into the line: TAB
// -> 0C 08; CR LF, lone CR and lone LF -> 0C 0B.
void AppendEscaped(std::string& out, const std::string& s) {
    const char* p = s.data();
    const char* run = p;
    const char* end = p + s.size();
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c > '\r' || (c != '\t' && c != '\r' && c != '\n')) continue;
        out.append(run, p);
        if (c == '\t') {
            out.append("\x0C\x08");
        } else {
            out.append("\x0C\x0B");
            if (c == '\r' && p + 1 < end && p[1] == '\n') ++p;
        }
        run = p + 1;
    }
    out.append(run, end);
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
        // Past the last field pos runs one beyond the line; the rest of
        // the line is then empty, not out of range.
        consumed = std::min(pos, line.size());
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

void AppendRecNo(std::string& out, int n) {
    char buf[12];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (buf + sizeof buf - p < 4) *--p = '0';
    out.append(p, buf + sizeof buf);
}

void AppendMasterLine(std::string& out, const TArMastData& rec, int row) {
    AppendRecNo(out, row + 1);
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i) {
        out.push_back('\t');
        AppendEscaped(out, rec[i]);
    }
}

size_t TrimmedLength(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return e - b;
}

}  // namespace vm
