#pragma once
// What the processor can do, asked once.

namespace vm {

// Whether this processor compares 32 bytes at once (AVX2): the load's
// scanner and the table's search then read 32 bytes a step instead of 16.
inline bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

}  // namespace vm
