#pragma once
// Replaces a file as a whole: the data goes to "<path>.tmp" beside it, is
// flushed to disk and then renamed over the old file. Until commit() succeeds
// the old file is untouched; a failure at any step leaves it as it was. The
// new file keeps the old one's permission bits; a first file is created 0600.
#include <string>
#include <string_view>

namespace vm {

class AtomicFile {
  public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();  // Removes the temporary file unless committed.
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates (or truncates) the temporary file.
    bool open();
    // Writes all of `data`; false on any error (full disk included).
    bool write(std::string_view data);
    // fsync, close, rename over the target, fsync the folder.
    bool commit();

    // Removes the temporary file a replace of `path` killed midway left
    // behind (a regular file only); true when there was one.
    static bool RemoveStale(const std::string& path);

  private:
    void discard();

    std::string path_;
    std::string tmpPath_;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace vm
