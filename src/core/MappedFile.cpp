#include "MappedFile.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace vm {
namespace {

// What a slot's object is doing, as the lease handler must see it: the
// handler may run on any thread at any moment, so it takes a slot only by
// moving kOpening or kLive to kBreaking, and its owner never frees a slot a
// handler holds.
enum State : int {
    kFree,
    kOwned,     // its owner is setting it up or tearing it down: handlers keep out
    kOpening,   // lease asked for, nothing mapped yet
    kLive,      // mapped, under the lease
    kBreaking,  // a handler is copying it and letting the lease go
    kBroken,    // lease gone; the bytes copied unless it broke while opening or memory ran out
};

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<int> fd{-1};
    std::atomic<char*> base{nullptr};
    std::atomic<size_t> length{0};  // the file's pages (not the page of zeros past them)
    // Set before the lease is let go, so whoever waited on the lease sees it.
    std::atomic<bool> copied{false};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<char*>::is_always_lock_free &&
              std::atomic<size_t>::is_always_lock_free);

// A handful are live at once (the store, a test's few); a fixed array needs
// no allocation and no lock, which the handler may not use.
constexpr int kSlots = 16;
Slot g_slots[kSlots];

int LeaseSignal() {
    return SIGRTMIN + 4;
}

size_t PageSize() {
    static const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// Input: the file map at `base`, `length` bytes, whole pages.
// Output: true when private read-only pages with the same bytes replace it at
// the same address. mremap swaps them in one step, so a reader on another
// thread sees the old pages or the new, never a hole.
bool CopyInPlace(char* base, size_t length) {
    void* copy =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return false;
    std::memcpy(copy, base, length);
    if (::mprotect(copy, length, PROT_READ) != 0 ||
        ::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, base) == MAP_FAILED) {
        ::munmap(copy, length);
        return false;
    }
    return true;
}

// Another process is opening one of our files for writing or truncating it,
// and waits until we let the lease go. Async-signal-safe: syscalls, memcpy,
// atomics only.
void OnLeaseBreak(int, siginfo_t* info, void*) {
    const int savedErrno = errno;
    const int fd = info->si_fd;
    for (Slot& slot : g_slots) {
        if (slot.fd.load(std::memory_order_relaxed) != fd) continue;
        int was = kLive;
        if (!slot.state.compare_exchange_strong(was, kBreaking, std::memory_order_acq_rel)) {
            was = kOpening;
            if (!slot.state.compare_exchange_strong(was, kBreaking, std::memory_order_acq_rel))
                continue;
        }
        // The slot may have been reused between the look and the take, and a
        // signal queued for a closed descriptor may name a new one: only a
        // lease actually being broken (no longer F_RDLCK) is acted on.
        if (slot.fd.load(std::memory_order_relaxed) != fd || ::fcntl(fd, F_GETLEASE) == F_RDLCK) {
            slot.state.store(was, std::memory_order_release);
            continue;
        }
        if (was == kLive && CopyInPlace(slot.base.load(std::memory_order_relaxed),
                                        slot.length.load(std::memory_order_relaxed)))
            slot.copied.store(true, std::memory_order_release);
        // Even without a copy: the other opener must not wait out the
        // kernel's lease-break-time.
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        slot.state.store(kBroken, std::memory_order_release);
        break;
    }
    errno = savedErrno;
}

bool InstallHandler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnLeaseBreak;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    return ::sigaction(LeaseSignal(), &sa, nullptr) == 0;
}

int ClaimSlot() {
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kOwned, std::memory_order_acquire))
            return i;
    }
    return -1;
}

// Input: a slot of ours.
// Output: the slot held as kOwned, once no handler is busy with it; from
// then on a break leaves it alone. The handler never waits, so this ends
// even when the handler interrupted this very thread.
void TakeBack(Slot& slot) {
    for (;;) {
        int s = slot.state.load(std::memory_order_acquire);
        if (s == kBreaking) {
            ::sched_yield();
            continue;
        }
        if (slot.state.compare_exchange_weak(s, kOwned, std::memory_order_acquire)) return;
    }
}

void FreeSlot(Slot& slot) {
    slot.fd.store(-1, std::memory_order_relaxed);
    slot.base.store(nullptr, std::memory_order_relaxed);
    slot.length.store(0, std::memory_order_relaxed);
    slot.copied.store(false, std::memory_order_relaxed);
    slot.state.store(kFree, std::memory_order_release);
}

// Input: the region reserved for the map (or nullptr), a held slot.
// Output: lease, map, descriptor and slot all given back.
void Undo(int index, int fd, void* region, size_t reserved) {
    Slot& slot = g_slots[index];
    // The slot first, the lease after: letting the lease go while a handler
    // copies would let the other opener truncate the file under the copy
    // (SIGBUS in the handler). A break after this is left to the unlock.
    TakeBack(slot);
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    if (region) ::munmap(region, reserved);
    ::close(fd);
    FreeSlot(slot);
}

bool IsMappable(int fd, size_t* size) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    *size = static_cast<size_t>(st.st_size);
    return true;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path, size_t readablePast) {
    const size_t page = PageSize();
    if (readablePast > page) return nullptr;
    static const bool installed = InstallHandler();
    if (!installed) return nullptr;

    // O_NONBLOCK: a FIFO at the path would otherwise hold the open forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    size_t size = 0;
    if (!IsMappable(fd, &size)) {
        ::close(fd);
        return nullptr;
    }
    const int index = ClaimSlot();
    if (index < 0) {
        ::close(fd);
        return nullptr;
    }
    Slot& slot = g_slots[index];
    slot.fd.store(fd, std::memory_order_relaxed);
    // Visible to the handler before the lease exists: a break right after
    // the lease is granted must find the slot.
    slot.state.store(kOpening, std::memory_order_release);
    if (::fcntl(fd, F_SETSIG, LeaseSignal()) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        Undo(index, fd, nullptr, 0);
        return nullptr;
    }
    // Measured again under the lease: before it, a writer may have changed it.
    if (!IsMappable(fd, &size)) {
        Undo(index, fd, nullptr, 0);
        return nullptr;
    }
    const size_t length = (size + page - 1) & ~(page - 1);
    // One region for the file's pages and a page of zeros past them: the
    // bytes past the end read as zero even when the file ends on a page edge
    // (there the kernel's zero-filled tail of the last page is empty).
    const size_t reserved = length + page;
    void* region =
        ::mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
        Undo(index, fd, nullptr, 0);
        return nullptr;
    }
    if (::mmap(region, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        Undo(index, fd, region, reserved);
        return nullptr;
    }
    // One call instead of a fault per page; an older kernel faults them as read.
    ::madvise(region, length, MADV_POPULATE_READ);

    slot.base.store(static_cast<char*>(region), std::memory_order_relaxed);
    slot.length.store(length, std::memory_order_relaxed);
    int expected = kOpening;
    if (!slot.state.compare_exchange_strong(expected, kLive, std::memory_order_acq_rel)) {
        // Broken while we were mapping: the lease is gone, and the bytes with
        // it. The caller reads the file the ordinary way.
        Undo(index, fd, region, reserved);
        return nullptr;
    }
    std::unique_ptr<MappedFile> file(
        new (std::nothrow) MappedFile(index, fd, static_cast<char*>(region), reserved, size));
    if (!file) Undo(index, fd, region, reserved);
    return file;
}

MappedFile::~MappedFile() {
    Undo(slot_, fd_, base_, reserved_);
}

bool MappedFile::copied() const {
    return g_slots[slot_].copied.load(std::memory_order_acquire);
}

}  // namespace vm
