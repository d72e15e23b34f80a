#include "MasterLine.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
// Room: 2 bytes for each byte taken, and 16 to spare past them, as bytes are
// stored 16 at a time before they are looked at.
char* EscapeInto(char* out, const char* p, const char* const end, bool tabs) {
#if defined(__SSE2__)
    // A TAB looked for as CR when TABs are not: the compare finds nothing new.
    const __m128i tab = _mm_set1_epi8(tabs ? '\t' : '\r');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b);
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(b, tab), _mm_cmpeq_epi8(b, cr)), _mm_cmpeq_epi8(b, lf));
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (!m) {
            p += 16;
            out += 16;
            continue;
        }
        const auto k = static_cast<unsigned>(__builtin_ctz(m));
        p += k;
        out = EscapeOne(out + k, p, end);
    }
#endif
    // The rest, and short fields, eight bytes at a time: a byte equal to c
    // shows as the top bit of its byte in ZeroByte(w ^ c * kOnes); the lowest
    // one shown is exact.
    static_assert(std::endian::native == std::endian::little, "the lowest byte comes first");
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & (kOnes << 7); };
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::memcpy(out, &w, 8);
        std::uint64_t hit = zeroByte(w ^ ('\r' * kOnes)) | zeroByte(w ^ ('\n' * kOnes));
        if (tabs) hit |= zeroByte(w ^ ('\t' * kOnes));
        if (!hit) {
            p += 8;
            out += 8;
            continue;
        }
        const auto k = static_cast<unsigned>(__builtin_ctzll(hit)) / 8;
        p += k;
        out = EscapeOne(out + k, p, end);
    }
    while (p < end) {
        const char c = *p;
        if (c == '\r' || c == '\n' || (tabs && c == '\t')) {
            out = EscapeOne(out, p, end);
        } else {
            *out++ = c;
            ++p;
        }
    }
    return out;
}

// The room a record number, a line's TABs and the 16 bytes to spare take.
constexpr size_t kLineRoomFixed = 12 + slot::Last + 16;

}  // namespace

bool PackScannedLine(const char* data, const LineCut& cut, PackedSpans& p,
                     LongLengths& longLength) {
    const size_t recEnd = cut.tabCount > 0 ? cut.tabs[0] : cut.end;
    if (!IsInteger(std::string_view(data + cut.begin, recEnd - cut.begin))) return false;
    constexpr int kFields = slot::Last - slot::First;  // after the record number
    if (cut.tabCount >= kFields && cut.end - cut.begin < PackedSpans::kLong) {
        // The common line: a TAB before each field, none of them long. Each
        // field but the last lies between two TABs.
        p.off[0] = static_cast<std::uint32_t>(cut.begin);
        p.len[0] = static_cast<std::uint16_t>(recEnd - cut.begin);
        size_t k = 0;
#if defined(__SSE2__)
        // Four fields at a time: offsets one past their TABs, lengths the
        // gaps between TABs less one, narrowed to 16 bits (they are below
        // kLong: shifted into the signed range, packed, shifted back).
        const __m128i one = _mm_set1_epi32(1);
        const __m128i half = _mm_set1_epi32(0x8000);
        for (; k + 4 < size_t(kFields); k += 4) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cut.tabs[k]));
            const __m128i next =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cut.tabs[k + 1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&p.off[k + 1]), _mm_add_epi32(t, one));
            const __m128i gap = _mm_sub_epi32(_mm_sub_epi32(next, t), one);
            const __m128i narrow =
                _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(gap, half), _mm_setzero_si128()),
                              _mm_set1_epi16(static_cast<short>(0x8000)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&p.len[k + 1]), narrow);
        }
#endif
        for (; k + 1 < size_t(kFields); ++k) {
            p.off[k + 1] = cut.tabs[k] + 1;
            p.len[k + 1] = static_cast<std::uint16_t>(cut.tabs[k + 1] - cut.tabs[k] - 1);
        }
        const size_t from = cut.tabs[kFields - 1] + size_t(1);
        const size_t to = cut.tabCount > kFields ? cut.tabs[kFields] : cut.end;
        // A trailing TAB gives no extra field.
        p.off[kFields] = from < cut.end ? static_cast<std::uint32_t>(from) : 0;
        p.len[kFields] = from < cut.end ? static_cast<std::uint16_t>(to - from) : 0;
    } else {
        auto put = [&](size_t i, size_t from, size_t len) {
            p.off[i] = static_cast<std::uint32_t>(from);
            if (len >= PackedSpans::kLong) {
                p.len[i] = PackedSpans::kLong;
                longLength.of[i] = static_cast<std::uint32_t>(len);
                longLength.any = true;
            } else {
                p.len[i] = static_cast<std::uint16_t>(len);
            }
        };
        put(0, cut.begin, recEnd - cut.begin);
        const int tabs = std::min(cut.tabCount, kFields);
        int k = 0;
        for (; k < tabs; ++k) {
            const size_t from = cut.tabs[static_cast<size_t>(k)] + size_t(1);
            // A trailing TAB gives no extra field.
            if (from >= cut.end) break;
            const size_t to = k + 1 < cut.tabCount ? cut.tabs[static_cast<size_t>(k + 1)] : cut.end;
            put(static_cast<size_t>(k + 1), from, to - from);
        }
        for (; k < kFields; ++k) {
            p.off[static_cast<size_t>(k + 1)] = 0;
            p.len[static_cast<size_t>(k + 1)] = 0;
        }
    }
    if (cut.escapeCount == 0) return true;
    // Only the fields between the line's first and last 0x0C may hold an
    // escape; such a field stays as written, marked escaped, and reads
    // unescaped (RecordBytes::at). Where the scanner listed every 0x0C,
    // they are not looked for again.
    const bool listed = cut.escapeCount <= LineCut::kEscapeRoom;
    const std::uint32_t* at = cut.escapeAt.data();
    const std::uint32_t* const atEnd = at + std::min(cut.escapeCount, LineCut::kEscapeRoom);
    for (size_t i = 1; i < size_t(slot::Last); ++i) {
        const std::uint32_t from = p.off[i];
        const size_t len = p.len[i] == PackedSpans::kLong ? longLength.of[i] : p.len[i];
        if (len == 0 || from > cut.lastEscape || from + len <= cut.escapeAt[0]) continue;
        bool escaped;
        if (listed) {
            // Fields come in order, so the listed ones before this field are passed for good.
            while (at != atEnd && *at < from) ++at;
            escaped = at != atEnd && *at < from + len;
        } else {
            escaped = std::memchr(data + from, 0x0C, len) != nullptr;
        }
        if (escaped) p.off[i] |= SlotSpan::kEscaped;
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

void AppendRecNo(std::string& out, int n) {
    char buf[12];
    out.append(FormatRecNoInto(buf, n));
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

void AppendMasterLine(std::string& out, RecordView rec, int row) {
    const size_t start = out.size();
    out.resize(start + MasterLineRoom(rec));
    out.resize(size_t(WriteMasterLine(out.data() + start, rec, row) - out.data()));
}

namespace {

constexpr size_t kFirstField = slot::RecNo + 1 - slot::First;  // slot 2
constexpr size_t kLastField = slot::Last - slot::First;

// A loaded slot's offset in the loaded bytes, escaped or not.
constexpr std::uint32_t Raw(std::uint32_t off) {
    return off & ~SlotSpan::kEscaped;
}

// The last of slots 2..23 the line held (a field past the line's last TAB,
// or after a TAB ending it, is empty and lies nowhere); kFirstField - 1 when
// it held none.
size_t LastHeld(const PackedSpans& row) {
    size_t i = kLastField;
    while (i >= kFirstField && row.off[i] == 0 && row.len[i] == 0) --i;
    return i;
}

}  // namespace

size_t LoadedLineRoom(const PackedSpans& row) {
    const size_t held = LastHeld(row);
    if (held < kFirstField) return 0;
    for (size_t i = kFirstField; i <= held; ++i) {
        if ((row.off[i] & SlotSpan::kAdded) || row.len[i] == PackedSpans::kLong) return 0;
        if (i < held && Raw(row.off[i]) + std::uint32_t(row.len[i]) + 1 != Raw(row.off[i + 1]))
            return 0;
    }
    return kLineRoomFixed +
           2 * (size_t(Raw(row.off[held])) + row.len[held] - Raw(row.off[kFirstField]));
}

char* WriteLoadedLine(char* out, const LoadedBytes& loaded, const PackedSpans& row, int recNo) {
    const size_t held = LastHeld(row);
    const char* begin = loaded.data() + Raw(row.off[kFirstField]);
    const char* last = loaded.data() + Raw(row.off[held]);
    char buf[12];
    const std::string_view number = FormatRecNoInto(buf, recNo);
    out = std::copy(number.begin(), number.end(), out);
    *out++ = '\t';
    // The slots lie as the file wrote them, escapes and all, so their only
    // TABs are the ones between them, and an escape is written as it was
    // read (a 0x0C is no byte a writer escapes). Only a lone CR, which a
    // writer never leaves, is escaped as field by field would: a CR ending
    // a field stands alone, as the TAB beside it is no LF. The last slot
    // held ends where its field ended, so it is escaped alone; the empty
    // slots after it take their TABs.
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
