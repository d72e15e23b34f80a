#pragma once
// Makes one file unreadable to the code under test, as a file left by a run
// as another user is. Root reads any file whatever its mode, so as root the
// test thread takes the file-system identity of another user (setfsuid: this
// thread only, and only for file access) that owns the folders but not the
// file; otherwise the file's mode is cleared. Both end with the object.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vmtest {

class Unreadable {
  public:
    static constexpr uid_t kOtherUser = 65534;  // nobody

    // `theirs`: every folder the code under test writes in, from the top one
    // down, and every other file it reads, made the other user's.
    Unreadable(const std::string& file, const std::vector<std::string>& theirs) : file_(file) {
        if (::geteuid() == 0) {
            for (const std::string& f : theirs)
                ok_ = ok_ && ::chown(f.c_str(), kOtherUser, -1) == 0;
            ok_ = ok_ && ::chown(file.c_str(), 0, 0) == 0 && ::chmod(file.c_str(), 0600) == 0;
            ::setfsuid(kOtherUser);
            asOther_ = ::setfsuid(-1) == static_cast<int>(kOtherUser);
            ok_ = ok_ && asOther_;
        } else {
            ok_ = ::chmod(file.c_str(), 0) == 0;
        }
    }
    ~Unreadable() {
        if (asOther_) ::setfsuid(0);
        ::chmod(file_.c_str(), 0600);  // gone already is fine
    }
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;

    // False when the file could not be made unreadable; the test must stop.
    bool ok() const { return ok_; }

  private:
    std::string file_;
    bool ok_ = true;
    bool asOther_ = false;
};

}  // namespace vmtest
