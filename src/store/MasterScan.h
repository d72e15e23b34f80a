#pragma once
// Cutting a whole Master.dat into lines and TAB fields in one pass. A full
// table holds some 750,000 TABs: a search call per field costs more than the
// bytes between them, so every separator is found by one scan that looks at
// 16 bytes at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/Cpu.h"

namespace vm {

// One line as ScanLines finds it.
struct LineCut {
    // The TABs a line needs: 23 fields end at the 23rd. There is room for a
    // block of 32 bytes more, taken whole while fewer are known.
    static constexpr int kMaxTabs = 23;
    static constexpr int kTabRoom = kMaxTabs + 32;
    size_t begin = 0;  // its first byte
    size_t end = 0;    // one past its last, the LF and a CR just before it left out
    // Its first TABs (offsets from the start of the data), `tabCount` of
    // them: at least kMaxTabs, or all the line has.
    std::array<std::uint32_t, kTabRoom> tabs{};
    int tabCount = 0;
    // Its 0x0C bytes, `escapeCount` of them, the first kEscapeRoom listed in
    // order (offsets from the start of the data), so undoing the escapes
    // need not look for them again; the last at `lastEscape`. Only a field
    // from the first to the last may hold an escape.
    static constexpr int kEscapeRoom = 64;
    std::array<std::uint32_t, kEscapeRoom> escapeAt{};
    int escapeCount = 0;
    std::uint32_t lastEscape = 0;
};

// Cuts bytes into lines as they arrive: data[0, upTo) grows by feed(upTo)
// and ends with finish(size). Calls onLine(const LineCut&) for each line in
// order: a line ends at LF, a last line without one counts, and nothing
// after the last LF is a line. Lines are cut as LineReader cuts them. Fed
// as a read brings the bytes in, each block is cut while it is still in the
// cache. Input: data[0, size) may be any bytes, size < 2^31; `data` does not
// move while the scanner lives. `wide` looks at 32 bytes at a time (only
// where HasAvx2()), else 16: the lines are the same.
template <typename OnLine>
class LineScanner {
  public:
    LineScanner(const char* data, OnLine onLine, bool wide = HasAvx2())
        : data_(data), onLine_(std::move(onLine)), wide_(wide) {}

    // data[0, upTo) is there now.
    void feed(size_t upTo) {
#if defined(__x86_64__) && defined(__GNUC__)
        if (wide_) feedWide(upTo);
#endif
        size_t i = next_;
#if defined(__SSE2__)
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i ff = _mm_set1_epi8('\x0C');
        for (; i + 16 <= upTo; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + i));
            take(i, static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, tab))),
                 static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf))),
                 static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, ff))));
        }
#else
        // Without SSE2 every byte is looked at here.
        for (; i < upTo; ++i)
            if (IsSeparator(data_[i])) separator(i);
#endif
        next_ = i;
    }

    // data[0, size) is all there is.
    void finish(size_t size) {
        for (size_t i = next_; i < size; ++i)
            if (IsSeparator(data_[i])) separator(i);
        next_ = size;
        if (cut_.begin < size) {
            cut_.end = data_[size - 1] == '\r' ? size - 1 : size;
            onLine_(static_cast<const LineCut&>(cut_));
        }
    }

  private:
    static bool IsSeparator(char c) {
        return c == '\t' || c == '\n' || c == '\x0C';
    }

#if defined(__x86_64__) && defined(__GNUC__)
    __attribute__((target("avx2"))) void feedWide(size_t upTo) {
        size_t i = next_;
        const __m256i tab = _mm256_set1_epi8('\t');
        const __m256i lf = _mm256_set1_epi8('\n');
        const __m256i ff = _mm256_set1_epi8('\x0C');
        for (; i + 32 <= upTo; i += 32) {
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data_ + i));
            const __m256i tabs = _mm256_cmpeq_epi8(b, tab);
            const __m256i lfs = _mm256_cmpeq_epi8(b, lf);
            const __m256i ffs = _mm256_cmpeq_epi8(b, ff);
            // Most of a body's blocks hold no separator: one look says so.
            if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(tabs, lfs), ffs),
                                   _mm256_set1_epi8(-1)))
                continue;
            take(i, static_cast<unsigned>(_mm256_movemask_epi8(tabs)),
                 static_cast<unsigned>(_mm256_movemask_epi8(lfs)),
                 static_cast<unsigned>(_mm256_movemask_epi8(ffs)));
        }
        next_ = i;
    }
#endif

    // The separators of the block at data_[i]: a bit for each TAB, LF and
    // 0x0C byte in it.
    void take(size_t i, unsigned tabs, unsigned lfs, unsigned ffs) {
        if (lfs) {
            // A line ends here: each separator in order, as the ones after
            // the LF are the next line's.
            for (auto m = tabs | lfs | ffs; m; m &= m - 1)
                separator(i + static_cast<size_t>(__builtin_ctz(m)));
            return;
        }
        // The common block: all of it in the line, taken without looking at
        // each byte again.
        for (; ffs; ffs &= ffs - 1) noteEscape(i + static_cast<size_t>(__builtin_ctz(ffs)));
        if (!tabs || cut_.tabCount > LineCut::kMaxTabs) return;
        // Counted apart from the line, so the count is not written back
        // after each offset.
        std::uint32_t* out = cut_.tabs.data() + cut_.tabCount;
        for (; tabs; tabs &= tabs - 1)
            *out++ = static_cast<std::uint32_t>(i + static_cast<size_t>(__builtin_ctz(tabs)));
        cut_.tabCount = static_cast<int>(out - cut_.tabs.data());
    }

    void separator(size_t pos) {
        const char c = data_[pos];
        if (c == '\t') {
            if (cut_.tabCount < LineCut::kMaxTabs)
                cut_.tabs[static_cast<size_t>(cut_.tabCount++)] = static_cast<std::uint32_t>(pos);
        } else if (c == '\n') {
            cut_.end = pos > cut_.begin && data_[pos - 1] == '\r' ? pos - 1 : pos;
            onLine_(static_cast<const LineCut&>(cut_));
            cut_.begin = pos + 1;
            cut_.tabCount = 0;
            cut_.escapeCount = 0;
        } else {
            noteEscape(pos);
        }
    }

    // A 0x0C byte of the line, after any before it.
    void noteEscape(size_t pos) {
        const auto at = static_cast<std::uint32_t>(pos);
        cut_.lastEscape = at;
        if (cut_.escapeCount < LineCut::kEscapeRoom)
            cut_.escapeAt[static_cast<size_t>(cut_.escapeCount)] = at;
        ++cut_.escapeCount;
    }

    const char* data_;
    OnLine onLine_;
    bool wide_;
    LineCut cut_;
    size_t next_ = 0;  // the first byte not looked at yet
};

// The same for bytes that are all there: data[0, size).
template <typename OnLine>
void ScanLines(const char* data, size_t size, OnLine onLine) {
    LineScanner<OnLine> scanner(data, std::move(onLine));
    scanner.feed(size);
    scanner.finish(size);
}

}  // namespace vm
