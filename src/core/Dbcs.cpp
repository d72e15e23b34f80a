/*
 * Steps through CP932 text by whole characters to cut a path down to its name, and orders strings
 * by unsigned byte value, with or without first folding copies of them to one case.
 */
#include "Dbcs.h"

#include <algorithm>
#include <string>

namespace vm {
namespace {

// Folds ASCII letters and the CP932 full-width Latin letters (82 60..82 79
// upper, 82 81..82 9A lower) to one case, as the platform's case-insensitive
// comparison does.
std::string Fold(std::string_view s) {
    // Full-width capitals move up by 0x21, so 82 60 becomes 82 81. Stepping by CharLen keeps a
    // trail byte in 41-5A from being folded as an ASCII capital.
    std::string r(s);
    for (size_t i = 0, step = 0; i < r.size(); i += step) {
        step = CharLen(r, i);
        unsigned char c = static_cast<unsigned char>(r[i]);
        if (step == 2) {
            unsigned char t = static_cast<unsigned char>(r[i + 1]);
            if (c == 0x82 && t >= 0x60 && t <= 0x79) r[i + 1] = static_cast<char>(t + 0x21);
        } else if (c >= 'A' && c <= 'Z') {
            r[i] = static_cast<char>(c + 32);
        }
    }
    return r;
}

// Unsigned, so bytes from 0x80 sort after ASCII; when one string begins the other, the shorter
// comes first.
int Bytewise(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::string AttachmentNamePart(std::string_view path) {
    size_t start = 0;
    // Walking by character skips trail bytes equal to a separator: in 95 5C the 5C is no
    // backslash.
    for (size_t i = 0; i < path.size(); i += CharLen(path, i)) {
        const char c = path[i];
        if (c == '\\' || c == '/' || c == ':') start = i + 1;
    }
    const std::string_view part = path.substr(start);
    if (part.empty() || part == "." || part == "..") return {};
    return std::string(part);
}

int CompareTextA(std::string_view a, std::string_view b) {
    return Bytewise(a, b);
}

int CompareTextIA(std::string_view a, std::string_view b) {
    return Bytewise(Fold(a), Fold(b));
}

}  // namespace vm
