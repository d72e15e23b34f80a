/*
 * Receives attachments into files of one folder and deletes the files that no letter needs. A
 * StoredFile goes through open(), write() as data arrives, finish(), and keep() once the caller
 * has committed; dropped before keep(), it deletes what it made. It holds a shared flock from
 * open() until then, while SweepAttachments needs the exclusive one. Each LockFolder call opens
 * the lock file anew, so the two exclude each other between threads of one process too.
 */
#include "AttachmentFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "Database.h"
#include "Passwords.h"

namespace vm::service {
namespace {

const char kLockName[] = ".lock";

// A rename or removal is a change to the folder, so it is durable only after the folder itself is
// flushed.
bool SyncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The folder's lock file, locked shared or exclusive (`how` as for flock);
// -1 when it cannot be had.
int LockFolder(const std::string& dir, int how) {
    ::mkdir(dir.c_str(), 0700);
    // The result of mkdir is not checked: an existing folder is the usual case, and a folder that
    // could not be made shows up here as a failed open.
    int fd = ::open((dir + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    int r;
    // A signal can interrupt the wait for the lock; only that case is retried. With LOCK_NB a lock
    // held elsewhere fails at once and ends as -1.
    do r = ::flock(fd, how);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string AttachmentDir(const std::string& dataDir) {
    return dataDir + "/attachments";
}

// At most one of temp_ and name_ is set, as finish() swaps one for the other. The lock is released
// last, when the file is already gone.
StoredFile::~StoredFile() {
    closeAll();
    if (!kept_) {
        if (!temp_.empty()) ::unlink((dir_ + "/" + temp_).c_str());
        if (!name_.empty()) ::unlink((dir_ + "/" + name_).c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

void StoredFile::closeAll() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool StoredFile::open(const std::string& dir) {
    dir_ = dir;
    // Taken before the file exists, so a sweep never sees it unlocked.
    lockFd_ = LockFolder(dir, LOCK_SH);
    if (lockFd_ < 0) return false;
    temp_ = "tmp-" + RandomHex(12) + ".part";
    fd_ = ::open((dir_ + "/" + temp_).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // With O_EXCL the open also fails when the name is taken; forgetting the name keeps the
    // destructor from deleting a file this object did not make.
    if (fd_ < 0) temp_.clear();
    return fd_ >= 0;
}

// A write may take only part of the data: of 10 bytes it may accept 6, and the loop then offers
// the other 4. A result of 0 counts as failure, or the loop could spin forever.
bool StoredFile::write(const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
        size_ += w;
    }
    return true;
}

bool StoredFile::finish() {
    // The contents reach the disk before the rename, so a final name never stands for a
    // half-written file.
    if (fd_ < 0 || ::fsync(fd_) != 0) return false;
    closeAll();
    const std::string name = "a-" + RandomHex(16);
    if (::rename((dir_ + "/" + temp_).c_str(), (dir_ + "/" + name).c_str()) != 0) return false;
    temp_.clear();
    // Set before the folder is flushed, so that if the flush fails the destructor removes the file
    // under its new name.
    name_ = name;
    return SyncFolder(dir_);
}

// Call this only after the commit: it gives up the lock, and a sweep that ran before the row was
// visible would delete the file.
void StoredFile::keep() {
    kept_ = true;
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

int SweepAttachments(Database& db, const std::string& dataDir) {
    const std::string dir = AttachmentDir(dataDir);
    int lock = LockFolder(dir, LOCK_EX | LOCK_NB);
    if (lock < 0) return -1;
    std::set<std::string> referenced;
    {
        // Read under the exclusive lock, when no file is still waiting for its row. Rows without a
        // file keep their bytes in the database.
        Statement st(db.handle(), "SELECT file FROM attachments WHERE file IS NOT NULL");
        while (st.step()) referenced.insert(st.bytes(0));
    }
    int removed = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // The lock file must survive: if it were deleted, a newcomer would lock a fresh one
            // while others still held the old.
            if (name == "." || name == ".." || name == kLockName || referenced.count(name))
                continue;
            if (::unlink((dir + "/" + name).c_str()) == 0) ++removed;
        }
        ::closedir(d);
    }
    if (removed > 0) SyncFolder(dir);
    ::close(lock);
    return removed;
}

void RemoveAttachments(const std::string& dataDir, const std::vector<std::string>& names) {
    const std::string dir = AttachmentDir(dataDir);
    for (const auto& name : names) ::unlink((dir + "/" + name).c_str());
    // One flush covers all the removals.
    if (!names.empty()) SyncFolder(dir);
}

}  // namespace vm::service
