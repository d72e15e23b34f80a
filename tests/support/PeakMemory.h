#pragma once
// The most memory this process has held so far (its peak resident size), for
// tests that show a large transfer is never held whole.
#include <sys/resource.h>

namespace vmtest {

inline long long PeakBytes() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<long long>(u.ru_maxrss) * 1024;
}

}  // namespace vmtest
