#pragma once
// A limit on the size of the files this process writes, as a full disk
// would set one: a write past it fails (EFBIG) instead of growing the file.
#include <signal.h>
#include <sys/resource.h>

namespace vmtest {

// Files written by this process stop growing at `bytes` while it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    bool ok_ = false;
};

}  // namespace vmtest
