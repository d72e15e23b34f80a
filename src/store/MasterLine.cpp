#include "MasterLine.h"

#include <algorithm>
#include <cstring>

#include "MasterTable.h"
#include "core/TextRoutines.h"

namespace vm {
namespace {

// One byte a writer escapes at `p` (TAB, CR or LF) written at `out`: TAB ->
// 0C 08; CR LF, lone CR and lone LF -> 0C 0B. Moves `p` past what it took.
inline char* EscapeOne(char* out, const char*& p, const char* end) {
    out[0] = 0x0C;
    if (*p == '\t') {
        out[1] = 0x08;
    } else {
        out[1] = 0x0B;
        if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    }
    ++p;
    return out + 2;
}

// EscapeField(WithCrLfBreaks(p[0, end))) in one pass, written at `out`; TABs
// are left as they are unless `tabs`. Returns the end of what it wrote.
// Room: 2 bytes for each byte taken. A short field is looked at byte by
// byte, as a call costs more than its bytes; a longer one by memchr
// (vectorised by the C library), each byte escaped looked for again only
// once it is passed, so a field dense with one of them (a body of lone LFs)
// costs one pass, not a pass of the rest of the field per byte.
char* EscapeInto(char* out, const char* p, const char* const end, bool tabs) {
    if (end - p < 32) {
        while (p < end) {
            if (*p == '\r' || *p == '\n' || (tabs && *p == '\t'))
                out = EscapeOne(out, p, end);
            else
                *out++ = *p++;
        }
        return out;
    }
    const auto find = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, size_t(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char *cr = find(p, '\r'), *lf = find(p, '\n'), *tab = tabs ? find(p, '\t') : end;
    while (p < end) {
        const char* const plain = std::min({cr, lf, tab});
        out = std::copy(p, plain, out);
        p = plain;
        if (p == end) break;
        out = EscapeOne(out, p, end);
        if (cr < p) cr = find(p, '\r');
        if (lf < p) lf = find(p, '\n');
        if (tab < p) tab = find(p, '\t');
    }
    return out;
}

// The room a record number and a line's TABs take, and a little to spare.
constexpr size_t kLineRoomFixed = 12 + slot::Last + 16;

}  // namespace

bool CutScannedLine(char* data, const LineCut& cut, RowSpans& r) {
    const size_t recEnd = cut.tabCount > 0 ? cut.tabs[0] : cut.end;
    if (!IsInteger(std::string_view(data + cut.begin, recEnd - cut.begin))) return false;
    if (cut.end - cut.begin > TArMast::kMaxSpan) return false;  // no line the client writes
    r.loadedStart = cut.begin;
    r.added = 0;
    auto put = [&](size_t i, size_t from, size_t to) {
        r.off[i] = static_cast<std::uint32_t>(from - cut.begin);
        r.len[i] = static_cast<std::uint32_t>(to - from);
    };
    put(0, cut.begin, recEnd);
    constexpr int kFields = slot::Last - slot::First;  // after the record number
    int k = 0;
    if (cut.tabCount >= kFields) {
        // The common line: a TAB before each field, each but the last
        // between two TABs.
        for (; k + 1 < kFields; ++k)
            put(size_t(k + 1), cut.tabs[size_t(k)] + 1, cut.tabs[size_t(k + 1)]);
    }
    const int tabs = std::min(cut.tabCount, kFields);
    for (; k < tabs; ++k) {
        const size_t from = cut.tabs[static_cast<size_t>(k)] + size_t(1);
        // A trailing TAB gives no extra field.
        if (from >= cut.end) break;
        const size_t to = k + 1 < cut.tabCount ? cut.tabs[static_cast<size_t>(k + 1)] : cut.end;
        put(static_cast<size_t>(k + 1), from, to);
    }
    for (; k < kFields; ++k) r.off[size_t(k + 1)] = r.len[size_t(k + 1)] = 0;
    if (cut.firstEscape == cut.end) return true;
    // The fields holding a 0x0C have their escapes undone where they lie
    // (the text is never longer), so each slot holds the text it means; a
    // memchr from one such field to the next skips the others. A field that
    // shrank leaves a gap after it: the row then no longer lies as the line
    // was written (LoadedLineRoom), and a save writes it field by field.
    const char* const end = data + cut.end;
    auto nextEscape = [end](const char* p) {
        const void* hit = std::memchr(p, 0x0C, size_t(end - p));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* escape = data + cut.firstEscape;
    for (size_t i = 1; i < size_t(slot::Last) && escape < end; ++i) {
        char* const field = data + cut.begin + r.off[i];
        char* const fieldEnd = field + r.len[i];
        if (r.len[i] == 0 || escape >= fieldEnd) continue;
        r.len[i] = static_cast<std::uint32_t>(UnescapeFieldInto(field, field, r.len[i]));
        escape = nextEscape(fieldEnd);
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
        if (escapes) len = UnescapeFieldInto(data + begin + pos, data + begin + pos, len);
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
    // Two digits at a time: every row of a load and a save takes one.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = buf + sizeof buf;
    auto u = static_cast<unsigned>(n);
    while (u >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (u % 100), 2);
        u /= 100;
    }
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * u, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    while (buf + sizeof buf - p < 4) *--p = '0';
    return {p, size_t(buf + sizeof buf - p)};
}

size_t MasterLineRoom(RecordView rec) {
    size_t room = kLineRoomFixed;
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i) room += 2 * rec[i].size();
    return room;
}

char* WriteMasterLine(char* out, RecordView rec, int row) {
    char buf[12];
    const std::string_view recNo = FormatRecNoInto(buf, row + 1);
    out = std::copy(recNo.begin(), recNo.end(), out);
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i) {
        *out++ = '\t';
        const std::string_view field = rec[i];
        out = EscapeInto(out, field.data(), field.data() + field.size(), true);
    }
    return out;
}

namespace {

// The bytes EscapeInto writes for `s` (TABs escaped): a TAB, a lone CR and a
// lone LF take two, a CR LF takes its two.
size_t EscapedLength(std::string_view s) {
    size_t n = s.size();
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\t' || (c == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) ||
            (c == '\n' && (i == 0 || s[i - 1] != '\r')))
            ++n;
    }
    return n;
}

}  // namespace

bool FitsMasterLine(RecordView rec) {
    // Every new record goes through the journal, whose replay reads a line
    // as a record of its own (TArMastData: offsets below SlotSpan::kAdded);
    // the load takes longer ones (TArMast::kMaxSpan).
    constexpr std::uint64_t kLongest = SlotSpan::kAdded - 1;
    // The room is at least the line: only a record near the limit is counted.
    if (MasterLineRoom(rec) <= kLongest) return true;
    // The widest record number: "%4.4d" of the last row + 1 (32768).
    std::uint64_t length = 5;
    for (int i = slot::RecNo + 1; i <= slot::Last; ++i) length += 1 + EscapedLength(rec[i]);
    return length <= kLongest;
}

void AppendMasterLine(std::string& out, RecordView rec, int row) {
    const size_t start = out.size();
    out.resize(start + MasterLineRoom(rec));
    out.resize(size_t(WriteMasterLine(out.data() + start, rec, row) - out.data()));
}

namespace {

constexpr size_t kFirstField = slot::RecNo + 1 - slot::First;  // slot 2
constexpr size_t kLastField = slot::Last - slot::First;

// The last of slots 2..23 the line held (a field past the line's last TAB,
// or after a TAB ending it, is empty and lies nowhere); kFirstField - 1 when
// it held none.
size_t LastHeld(const RowSpans& row) {
    size_t i = kLastField;
    while (i >= kFirstField && row.off[i] == 0 && row.len[i] == 0) --i;
    return i;
}

}  // namespace

size_t LoadedLineRoom(const RowSpans& row) {
    const size_t held = LastHeld(row);
    // The record number (slot 1) is written from the row, wherever it lies.
    if (held < kFirstField || (row.added & ~std::uint32_t(1))) return 0;
    for (size_t i = kFirstField; i < held; ++i)
        if (row.off[i] + std::uint64_t(row.len[i]) + 1 != row.off[i + 1]) return 0;
    return kLineRoomFixed + 2 * (size_t(row.off[held]) + row.len[held] - row.off[kFirstField]);
}

char* WriteLoadedLine(char* out, const LoadedBytes& loaded, const RowSpans& row, int recNo) {
    const size_t held = LastHeld(row);
    const char* begin = loaded.data() + row.loadedStart + row.off[kFirstField];
    const char* last = loaded.data() + row.loadedStart + row.off[held];
    char buf[12];
    const std::string_view number = FormatRecNoInto(buf, recNo);
    out = std::copy(number.begin(), number.end(), out);
    *out++ = '\t';
    // The slots lie one after the other with a TAB between them and hold
    // no TAB of their own (undoing a 0C 08 shrinks its slot, which then
    // lies apart), so only the line breaks are escaped, as field by field
    // would: a CR ending a field stands alone, as the TAB beside it is no
    // LF. The last slot held ends where its field ended, so it is escaped
    // alone; the empty slots after it take their TABs.
    out = EscapeInto(out, begin, last, false);
    out = EscapeInto(out, last, last + row.len[held], true);
    for (size_t i = held; i < kLastField; ++i) *out++ = '\t';
    return out;
}

size_t TrimmedLength(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return e - b;
}

}  // namespace vm
