#pragma once
// A file read by mapping it instead of copying it into private memory: the
// store is loaded at every start, and a read-only map shares the page cache
// and costs next to nothing. A map would let another program change the bytes
// under us or truncate them away (a read past the new end raises SIGBUS), so
// the object holds a read lease: before any other open for writing or any
// truncate goes ahead, the kernel signals us, the bytes are copied into
// private memory at the same address, and only then is the lease let go. The
// bytes seen through data() therefore never change and never vanish.
//
// Our own saves write a new file and rename it over the old one, which breaks
// no lease: only someone else writing the mapped file costs the copy.
//
// The lease signal is SIGRTMIN + 4, for the whole process: nothing else may
// claim it, and some thread must leave it unblocked (else another program's
// open waits out the kernel's lease-break-time, then the bytes may change).
// Linux only.
#include <cstddef>
#include <memory>
#include <string>

namespace vm {

// A regular file's bytes mapped read-only, followed by `readablePast` zero
// bytes, so a scanner may read a little past the end without a bounds check.
class MappedFile {
  public:
    // Input: path of a regular file of at least one byte; readablePast <= one page.
    // Output: its bytes mapped read-only at data(), size() of them, then readablePast readable
    // zero bytes; nullptr (nothing held) when the file cannot be opened, is empty or not
    // regular, or no read lease can be had on it (another process holds it open for writing,
    // a file system without leases, a file of another owner without CAP_LEASE), or it cannot
    // be mapped, or too many are live at once. The caller then reads the file the ordinary way.
    static std::unique_ptr<MappedFile> Open(const std::string& path, size_t readablePast);
    // Releases the lease, unmaps, closes the descriptor.
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return base_; }
    size_t size() const { return size_; }
    // True once another opener broke the lease and the bytes now lie in private memory
    // (same address, same bytes).
    bool copied() const;

  private:
    MappedFile(int slot, int fd, char* base, size_t reserved, size_t size)
        : slot_(slot), fd_(fd), base_(base), reserved_(reserved), size_(size) {}

    int slot_;
    int fd_;
    char* base_;
    size_t reserved_;  // the whole region: the file's pages and one page of zeros
    size_t size_;
};

}  // namespace vm
