#include "FileLimits.h"

#include <csignal>

namespace vm {

void FailWritesPastFileSizeLimit() {
    // Ignored, the signal is not sent; the write returns EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace vm
