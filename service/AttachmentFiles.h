#pragma once
// The attachment folder (DATA/attachments): each attachment of a letter is a
// file there, received under a temporary name, made durable and renamed to a
// name the service makes (never the client's) before the letter whose rows
// reference it is committed. So a kill at any moment leaves either a whole
// letter or files no row references; those are removed at the next start
// (Sweep) and, for the letters a purge forgets, by the purge (Remove).
//
// Several processes may share a data folder: each file being received holds
// a shared lock on the folder's lock file until its letter is committed or
// it is removed, and a sweep runs only under the exclusive lock, so it never
// takes a file that a letter is about to reference.
#include <cstdint>
#include <string>
#include <vector>

namespace vm::service {

class Database;

std::string AttachmentDir(const std::string& dataDir);

// One attachment being received, then stored. Removed when destroyed unless
// kept: a refusal, a failure or a repeated send leaves no file behind.
class StoredFile {
  public:
    StoredFile() = default;
    ~StoredFile();
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;

    // A new temporary file in `dir`, made when missing. False when it cannot be made.
    bool open(const std::string& dir);
    bool write(const char* data, size_t n);
    // Flushes the file to the disk, gives it its final name and flushes the
    // folder. False on any failure (the file is then removed).
    bool finish();
    // A committed letter references the file: it stays.
    void keep();

    const std::string& name() const { return name_; }  // after finish()
    int64_t size() const { return size_; }

  private:
    void closeAll();
    std::string dir_, temp_, name_;
    int fd_ = -1, lockFd_ = -1;
    int64_t size_ = 0;
    bool kept_ = false;
};

// Removes the files of the folder no attachment row references, and
// temporary files left by a kill. Skipped (returns -1) while another
// process is receiving files; else the number removed.
int SweepAttachments(Database& db, const std::string& dataDir);

// Removes these stored files (their rows are gone); a missing one is no error.
void RemoveAttachments(const std::string& dataDir, const std::vector<std::string>& names);

}  // namespace vm::service
