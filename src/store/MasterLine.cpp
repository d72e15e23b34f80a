#include "MasterLine.h"

#include <algorithm>
#include <cstring>

#include "core/TextRoutines.h"

namespace vm {
namespace {

// EscapeField(WithCrLfBreaks(s)) in one pass, straight into the line: TAB
// -> 0C 08; CR LF, lone CR and lone LF -> 0C 0B.
void AppendEscaped(std::string& out, std::string_view s, bool tabs = true) {
    const char* p = s.data();
    const char* const end = p + s.size();
    while (true) {
        const size_t run = FindEscapable(p, size_t(end - p), tabs);
        out.append(p, run);
        p += run;
        if (p == end) return;
        if (*p == '\t') {
            out.append("\x0C\x08");
        } else {
            out.append("\x0C\x0B");
            if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
        }
        ++p;
    }
}

}  // namespace

// One pass gives the same text as the two passes of UnescapeField: the first
// pass removes no byte that could join a 0C 0B pair.
size_t UnescapeInPlace(char* field, size_t size) {
    char* const end = field + size;
    char* p = static_cast<char*>(std::memchr(field, 0x0C, size));
    if (!p) return size;
    char* out = p;
    while (p < end) {
        // p is at a 0x0C.
        const char next = p + 1 < end ? p[1] : '\0';
        if (next == 0x08) {
            *out++ = '\t';
            p += 2;
        } else if (next == 0x0B) {
            *out++ = '\r';
            *out++ = '\n';
            p += 2;
        } else {
            *out++ = *p++;
        }
        // The bytes up to the next 0x0C move as one run.
        char* ff = static_cast<char*>(std::memchr(p, 0x0C, size_t(end - p)));
        if (!ff) ff = end;
        if (out != p) std::memmove(out, p, size_t(ff - p));
        out += ff - p;
        p = ff;
    }
    return size_t(out - field);
}

bool PackScannedLine(char* data, const LineCut& cut, PackedLine& line) {
    PackedSpans& p = line.spans;
    auto put = [&](size_t i, size_t from, size_t len) {
        p.off[i] = static_cast<std::uint32_t>(from);
        if (len >= PackedSpans::kLong) {
            p.len[i] = PackedSpans::kLong;
            line.longLength[i] = static_cast<std::uint32_t>(len);
        } else {
            p.len[i] = static_cast<std::uint16_t>(len);
        }
    };
    const size_t recEnd = cut.tabCount > 0 ? cut.tabs[0] : cut.end;
    if (!IsInteger(std::string_view(data + cut.begin, recEnd - cut.begin))) return false;
    put(0, cut.begin, recEnd - cut.begin);
    constexpr int kFields = slot::Last - slot::First;  // after the record number
    const int tabs = std::min(cut.tabCount, kFields);
    int k = 0;
    for (; k < tabs; ++k) {
        const size_t from = cut.tabs[static_cast<size_t>(k)] + size_t(1);
        // A trailing TAB gives no extra field.
        if (from >= cut.end) break;
        const size_t to = k + 1 < cut.tabCount ? cut.tabs[static_cast<size_t>(k + 1)] : cut.end;
        size_t len = to - from;
        if (cut.escapes && from <= cut.lastEscape && to > cut.firstEscape)
            len = UnescapeInPlace(data + from, len);
        put(static_cast<size_t>(k + 1), from, len);
    }
    for (; k < kFields; ++k) {
        p.off[static_cast<size_t>(k + 1)] = 0;
        p.len[static_cast<size_t>(k + 1)] = 0;
    }
    return true;
}

bool CutMasterLine(char* data, size_t begin, size_t end, SlotSpans& spans, size_t& consumed) {
    consumed = 0;
    spans = SlotSpans{};
    const std::string_view line(data + begin, end - begin);
    auto span = [&](size_t from, size_t len) {
        return SlotSpan{static_cast<std::uint32_t>(begin + from), static_cast<std::uint32_t>(len)};
    };
    size_t tab = line.find('\t');
    const std::string_view recNo = line.substr(0, tab);
    spans[slot::RecNo] = span(0, recNo.size());
    if (!IsInteger(recNo)) return false;
    // Most lines hold no escape at all: one look at the whole line says so.
    const bool escapes = std::memchr(line.data(), 0x0C, line.size()) != nullptr;
    bool more = tab != std::string_view::npos;
    size_t pos = more ? tab + 1 : line.size();
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i) {
        // Past the last field pos runs one beyond the line; the rest of
        // the line is then empty, not out of range.
        consumed = std::min(pos, line.size());
        // Like cutting tokens while the rest is not empty: a trailing TAB
        // gives no extra field.
        if (!more || pos >= line.size()) break;
        const void* next = std::memchr(line.data() + pos, '\t', line.size() - pos);
        const size_t fieldEnd =
            next ? size_t(static_cast<const char*>(next) - line.data()) : line.size();
        size_t len = fieldEnd - pos;
        if (escapes) len = UnescapeInPlace(data + begin + pos, len);
        spans[i] = span(pos, len);
        more = next != nullptr;
        pos = fieldEnd + 1;
    }
    return true;
}

bool ParseMasterLine(std::string_view line, TArMastData& rec, size_t& consumed) {
    SlotSpans* spans = nullptr;
    char* data = rec.adoptLine(line, spans);
    return CutMasterLine(data, 0, line.size(), *spans, consumed);
}

std::string_view FormatRecNoInto(char (&buf)[12], int n) {
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (buf + sizeof buf - p < 4) *--p = '0';
    return {p, size_t(buf + sizeof buf - p)};
}

void AppendRecNo(std::string& out, int n) {
    char buf[12];
    out.append(FormatRecNoInto(buf, n));
}

void AppendMasterLine(std::string& out, RecordView rec, int row) {
    AppendRecNo(out, row + 1);
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i) {
        out.push_back('\t');
        AppendEscaped(out, rec[i]);
    }
}

bool AppendLoadedLine(std::string& out, const LoadedBytes& loaded, const PackedSpans& row,
                      int recNo) {
    constexpr size_t first = slot::RecNo + 1 - slot::First;  // slot 2
    constexpr size_t last = slot::Last - slot::First;
    for (size_t i = first; i <= last; ++i) {
        if ((row.off[i] & SlotSpan::kAdded) || row.len[i] == PackedSpans::kLong) return false;
        if (i < last && row.off[i] + std::uint32_t(row.len[i]) + 1 != row.off[i + 1]) return false;
    }
    const char* begin = loaded.data() + row.off[first];
    const char* last23 = loaded.data() + row.off[last];
    AppendRecNo(out, recNo);
    out.push_back('\t');
    // Slots 2..22 are as long as their fields were, so no TAB escape was
    // undone in them: their only TABs are the ones between them. Line
    // breaks are escaped as field by field would: a CR ending a field or an
    // LF starting one stands alone, as the TAB beside it is no LF. The last
    // slot ends where its field ended or shorter, so it is escaped alone.
    AppendEscaped(out, std::string_view(begin, size_t(last23 - begin)), false);
    AppendEscaped(out, std::string_view(last23, row.len[last]));
    return true;
}

size_t TrimmedLength(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return e - b;
}

}  // namespace vm
