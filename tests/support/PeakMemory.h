#pragma once
// The most memory this process has held so far (its peak resident size), for
// tests that show a large transfer is never held whole.
#include <sys/resource.h>

namespace vmtest {

// Under AddressSanitizer freed memory waits in a quarantine, so the peak says
// nothing of what the code holds: such checks run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakIsMeaningful = false;
#else
inline constexpr bool kPeakIsMeaningful = true;
#endif

inline long long PeakBytes() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<long long>(u.ru_maxrss) * 1024;
}

}  // namespace vmtest
