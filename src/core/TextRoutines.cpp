#include "TextRoutines.h"

#include <cstdio>
#include <cstring>

#include "Dbcs.h"
#include "Texts.h"

namespace vm {
namespace {

inline unsigned char Fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// First position of `pat` in `s` that starts on a character boundary, or npos.
size_t FindOnBoundary(std::string_view s, std::string_view pat, bool foldCase) {
    if (pat.empty() || pat.size() > s.size()) return std::string_view::npos;
    // Stepping by CharLen is what skips trail bytes: in 83 5C the search goes from 0 to 2, so a
    // backslash (5C) is not found inside that character.
    for (size_t i = 0; i + pat.size() <= s.size(); i += CharLen(s, i)) {
        size_t k = 0;
        for (; k < pat.size(); ++k) {
            unsigned char a = static_cast<unsigned char>(s[i + k]);
            unsigned char b = static_cast<unsigned char>(pat[k]);
            if (foldCase ? Fold(a) != Fold(b) : a != b) break;
        }
        if (k == pat.size()) return i;
    }
    return std::string_view::npos;
}

// `from` must not be empty: find would then hit at `pos` again and again and the loop would not
// end. Plain byte search suits the control bytes passed here, as CP932 trail bytes start at 0x40.
void ReplaceBytes(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (true) {
        size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s.swap(out);
}

}  // namespace

// With "," the text "a,b" gives head "a" and leaves "b"; the next call gives "b" and leaves "". A
// delimiter at the very start gives an empty head with text still left, so test `text`, not
// `head`, for the end.
void GetToken(std::string_view delim, std::string& text, std::string& head) {
    head.clear();
    if (text.empty()) return;
    size_t p = FindOnBoundary(text, delim, true);
    if (p == std::string_view::npos) {
        head.swap(text);
        text.clear();
        return;
    }
    head.assign(text, 0, p);
    text.erase(0, p + delim.size());
}

bool CutRecordColumns(std::string_view line, SlotSpans& spans) {
    spans = SlotSpans{};
    if (line.size() >= SlotSpan::kAdded) return false;  // no offset could reach its end
    // Every TAB byte ends a column: a TAB is never the second byte of a
    // character, and a stray lead byte before it must not swallow it.
    size_t pos = 0;
    for (int i = slot::First; i <= slot::Last && pos < line.size(); ++i) {
        size_t tab = line.find('\t', pos);
        if (tab == std::string::npos) tab = line.size();
        spans[size_t(i)] = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(tab - pos)};
        pos = tab + 1;
    }
    const SlotSpan recNo = spans[slot::RecNo];
    return IsInteger(line.substr(recNo.off, recNo.len));
}

bool SplitRecord(std::string_view line, TArMastData& rec) {
    const std::string first(rec[0]), last(rec[slot::Count - 1]);
    SlotSpans cut;
    const bool integer = CutRecordColumns(line, cut);
    SlotSpans* spans = nullptr;
    // The line whole, in one piece of its size: a large message is copied
    // once, not column by column into a growing buffer.
    rec.adoptLine(line.size() < SlotSpan::kAdded ? line : std::string_view(), spans);
    *spans = cut;
    rec.set(0, first);
    rec.set(slot::Count - 1, last);
    // A column comes escaped as in Master.dat: the slot takes the text it
    // means, here where it enters, so no reader undoes escapes again.
    for (int i = slot::First; i <= slot::Last; ++i)
        if (rec[i].find('\x0C') != std::string_view::npos) rec.set(i, UnescapeField(rec[i]));
    return integer;
}

std::string EscapeField(std::string_view s) {
    std::string r(s);
    if (r.find_first_of("\t\r") == std::string::npos) return r;
    ReplaceBytes(r, "\t", "\x0C\x08");
    ReplaceBytes(r, "\r\n", "\x0C\x0B");
    return r;
}

std::string WithCrLfBreaks(std::string_view s) {
    std::string r;
    r.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Takes the pair as one break, so CR CR LF becomes two breaks, not three.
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

std::string UnescapeField(std::string_view s) {
    std::string r(s);
    r.resize(UnescapeFieldInto(r.data(), r.data(), r.size()));
    return r;
}

// One pass gives the same text as 0C 08 -> TAB, then 0C 0B -> CR LF: the
// first removes no byte that could join a 0C 0B pair.
size_t UnescapeFieldInto(char* out, const char* field, size_t size) {
    const char* p = field;
    const char* const end = field + size;
    char* o = out;
    while (p < end) {
        // The bytes up to the next 0x0C move as one run.
        const char* ff = static_cast<const char*>(std::memchr(p, 0x0C, size_t(end - p)));
        if (!ff) ff = end;
        if (o != p) std::memmove(o, p, size_t(ff - p));
        o += ff - p;
        p = ff;
        if (p == end) break;
        // 0C 08 -> TAB, 0C 0B -> CR LF, a 0x0C before anything else stays.
        const char next = p + 1 < end ? p[1] : '\0';
        if (next == 0x08) {
            *o++ = '\t';
            p += 2;
        } else if (next == 0x0B) {
            *o++ = '\r';
            *o++ = '\n';
            p += 2;
        } else {
            *o++ = *p++;
        }
    }
    return size_t(o - out);
}

void ReplaceAll(std::string& text, std::string_view search, std::string_view repl) {
    if (search.empty() || text.empty()) return;
    std::string out;
    out.reserve(text.size());
    // Views text's own buffer, so `text` must stay unchanged until the swap.
    std::string_view rest(text);
    while (true) {
        size_t p = FindOnBoundary(rest, search, false);
        if (p == std::string_view::npos) break;
        out.append(rest.substr(0, p));
        out.append(repl);
        rest.remove_prefix(p + search.size());
    }
    out.append(rest);
    text.swap(out);
}

bool ParseInt(std::string_view s, long& value) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Checked at each digit so `v` cannot overflow. 2147483648 itself passes here because
        // "-2147483648" is valid; without the minus, the test after the loop rejects it. `value`
        // is written only on success.
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return false;
    value = static_cast<long>(v);
    return true;
}

bool IsInteger(std::string_view s) {
    // Any width: the service numbers its messages as it likes, and a wide
    // number must not make a message vanish.
    size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

std::string FormatRecNo(long n) {
    // 7 gives "0007", -7 gives "-0007", and 12345 keeps all its digits.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%4.4ld", n);
    return buf;
}

std::string FormatCount(const std::string& pattern, long n) {
    std::string r = pattern;
    size_t p = r.find("%d");
    // The pattern is not run through printf, so other percent signs in it stay as they are.
    if (p != std::string::npos) r.replace(p, 2, std::to_string(n));
    return r;
}

std::string_view TrimmedView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

std::string TrimBytes(std::string_view s) {
    return std::string(TrimmedView(s));
}

}  // namespace vm
