#pragma once
// Cutting a whole Master.dat into lines and TAB fields: memchr finds each LF,
// each of a line's first TABs and its first 0x0C (the C library's
// memchr is vectorised already).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vm {

// One line as ScanLines finds it.
struct LineCut {
    // The TABs a line needs: 23 fields end at the 23rd.
    static constexpr int kMaxTabs = 23;
    size_t begin = 0;  // its first byte
    size_t end = 0;    // one past its last, the LF and a CR just before it left out
    // Its first TABs (offsets from the start of the data), `tabCount` of
    // them: kMaxTabs, or all the line has when it has fewer.
    std::array<size_t, kMaxTabs> tabs{};
    int tabCount = 0;
    // Its first 0x0C (an escape), or `end` when it holds none: only then are
    // its fields unescaped, from there on, so the other lines cost nothing more.
    size_t firstEscape = 0;
};

// Calls onLine(const LineCut&) for each line of data[0, size) in order: a
// line ends at LF, a last line without one counts, and nothing after the
// last LF is a line. Input: any bytes.
template <typename OnLine>
void ScanLines(const char* data, size_t size, OnLine&& onLine) {
    LineCut cut;
    for (size_t begin = 0; begin < size;) {
        const auto* lf = static_cast<const char*>(std::memchr(data + begin, '\n', size - begin));
        const size_t stop = lf ? size_t(lf - data) : size;
        cut.begin = begin;
        cut.end = stop > begin && data[stop - 1] == '\r' ? stop - 1 : stop;
        cut.tabCount = 0;
        for (size_t at = begin; cut.tabCount < LineCut::kMaxTabs;) {
            const auto* tab = static_cast<const char*>(std::memchr(data + at, '\t', stop - at));
            if (!tab) break;
            at = size_t(tab - data);
            cut.tabs[static_cast<size_t>(cut.tabCount++)] = at++;
        }
        const auto* escape =
            static_cast<const char*>(std::memchr(data + begin, '\x0C', stop - begin));
        cut.firstEscape = escape ? size_t(escape - data) : cut.end;
        onLine(static_cast<const LineCut&>(cut));
        begin = stop + 1;
    }
}

}  // namespace vm
