/*
 * Walks, compares, searches and cuts CP932 text character by character, and escapes bytes for
 * queries. jNext takes each step using jIsDbcs, and jCount, jCopy and jPos build on it, so they
 * stop at the first NUL. The routines taking a string_view go by its length instead.
 */
#include "JString.h"

#include "Dbcs.h"

namespace vm {

// The tests run in this order so that nothing after the NUL is read; a lead byte just before the
// NUL counts as a single byte.
bool jIsDbcs(const char* p) {
    return p[0] != '\0' && IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0';
}

int jNext(const char*& p) {
    if (*p == '\0') return 0;
    int n = jIsDbcs(p) ? 2 : 1;
    p += n;
    return n;
}

// Both pointers advance only on a match, so after a difference they still point at it. Two NULs
// would compare equal and be stepped over, hence jMatch checks for the end before each call.
int jCompareChar(const char*& a, const char*& b, bool ignoreCase1, bool ignoreCase2) {
    int len;
    int r;
    if (jIsDbcs(a) && jIsDbcs(b)) {
        len = 2;
        std::string_view x(a, 2), y(b, 2);
        r = (ignoreCase1 && ignoreCase2) ? CompareTextIA(x, y) : CompareTextA(x, y);
    } else {
        len = 1;
        std::string_view x(a, 1), y(b, 1);
        r = ignoreCase1 ? CompareTextIA(x, y) : CompareTextA(x, y);
    }
    if (r == 0) {
        a += len;
        b += len;
    }
    return r;
}

const char* jMatch(const char* t, const char* pat) {
    if (*t != *pat) return nullptr;
    const char* start = t;
    int last = 0;
    while (*t != '\0' && *pat != '\0') {
        last = jCompareChar(t, pat, false, false);
        if (last != 0) break;
    }
    // Text that ends before the pattern is no match, even if all compared characters were equal.
    return (*pat == '\0' && last == 0) ? start : nullptr;
}

int jCount(const char* p, int n, int* bytes) {
    int byteCount = 0;
    int chars = 0;
    if (*p != '\0') {
        while (true) {
            int step = jNext(p);
            if (step == 0) break;
            byteCount += step;
            ++chars;
            if (n != 0 && chars >= n) break;
        }
    }
    if (bytes) *bytes = byteCount;
    return chars;
}

std::string jCopy(const std::string& s, int index, int count) {
    // A count of 0 must stop here, since jCount would take it as "to the end".
    if (s.empty() || index < 0 || count <= 0) return {};
    if (index == 0) index = 1;
    const char* p = s.c_str();
    int skip = index - 1;
    if (skip > 0) {
        int bytes = 0;
        // Fewer characters than the skip means the start lies past the end. For "abcde", index 2
        // and count 3, one byte is skipped and "bcd" returned.
        if (jCount(p, skip, &bytes) < skip) return {};
        p += bytes;
    }
    if (*p == '\0') return {};
    int bytes = 0;
    jCount(p, count, &bytes);
    return std::string(p, bytes);
}

int jPos(const std::string& pat, const std::string& s) {
    if (pat.empty() || s.empty()) return 0;
    const char* p = s.c_str();
    int pos = 1;
    while (*p != '\0') {
        if (jMatch(p, pat.c_str())) return pos;
        // Stepping by character keeps a match from starting on a trail byte; pos counts
        // characters, so "a" after one two-byte character is found at 2.
        jNext(p);
        ++pos;
    }
    return 0;
}

std::string HexByte(unsigned char b) {
    static const char digits[] = "0123456789abcdef";
    return {digits[b >> 4], digits[b & 0x0F]};
}

std::string EscapeHighBytes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            out.push_back('%');
            out += HexByte(b);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string EscapeQueryValue(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        // For example, "a b%" becomes "a%20b%25".
        const bool misread = b >= 0x80 || b <= 0x20 || b == 0x7F || c == '%' || c == '&' ||
                             c == '+' || c == '#' || c == '?';
        if (misread) {
            out.push_back('%');
            out += HexByte(b);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string LeadingBytes(std::string_view s, size_t n) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t step = CharLen(s, i);
        // With n = 2, "a" followed by a two-byte character gives just "a", as 1 + 2 exceeds 2.
        if (i + step > n) break;
        i += step;
    }
    return std::string(s.substr(0, i));
}

}  // namespace vm
