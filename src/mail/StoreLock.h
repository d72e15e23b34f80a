#pragma once
// One client per message store. A client takes the lock Data/Master.lock
// under its working folder before anything reads or writes Master.dat and
// keeps it until the program ends, so a second client started on the same
// folder is refused instead of overwriting the first one's messages. The lock
// is an advisory lock (flock) on the file, which the kernel lets go of when
// the process ends however it ends; what the file holds (the holder's process
// id, for people) never decides, so an empty or damaged file left by a power
// cut is taken over like one left by a client that was killed.
#include <QString>
#include <functional>
#include <memory>

namespace vm {

// The lock file, relative to the folder that holds Data.
inline constexpr const char* kStoreLockName = "Data/Master.lock";

// The store's lock while it lives; the file itself stays.
class StoreLock {
  public:
    explicit StoreLock(int fd) : fd_(fd) {}
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

  private:
    int fd_;
};

// Input: the folder that holds Data (StartDir); `refuse`, which shows a text
// to the user (a message box in the program).
// Output: true when this client may go on; `lock` then holds the store's
// lock, released when it is destroyed. It stays empty only when the folder
// cannot take a lock file at all (then Master.dat cannot be written either).
// False when another running client holds the store: `refuse` has been given
// the text that says so, and nothing under the folder has been changed.
bool ClaimStore(const QString& startDir, std::unique_ptr<StoreLock>& lock,
                const std::function<void(const QString& text)>& refuse);

}  // namespace vm
