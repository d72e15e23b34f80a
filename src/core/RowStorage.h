#pragma once
// Rows of a plain type in one stretch of pages reserved for the most rows a
// table may hold: a row never moves, and pages no row has reached cost no
// memory. Every row at or past size() is all zero bytes, so growing writes
// nothing (the kernel hands out zeroed pages) and a loaded table's rows are
// written once, by the load, not zeroed first. Row{} must be all zero bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vm {

template <typename Row>
class RowStorage {
    static_assert(std::is_trivially_copyable_v<Row> && std::is_trivially_destructible_v<Row>);

  public:
    explicit RowStorage(size_t maxRows) : capacity_(maxRows) {
        if (!maxRows) return;
        void* p = ::mmap(nullptr, bytes(maxRows), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        rows_ = static_cast<Row*>(p);
    }
    ~RowStorage() {
        if (rows_) ::munmap(rows_, bytes(capacity_));
    }
    RowStorage(const RowStorage&) = delete;
    RowStorage& operator=(const RowStorage&) = delete;

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    Row* data() { return rows_; }
    const Row* data() const { return rows_; }
    Row& operator[](size_t i) { return rows_[i]; }
    const Row& operator[](size_t i) const { return rows_[i]; }
    Row& at(size_t i) { return rows_[checked(i)]; }
    const Row& at(size_t i) const { return rows_[checked(i)]; }

    // New rows read as Row{}; rows dropped are zeroed again.
    void resize(size_t n) {
        if (n > capacity_) throw std::length_error("RowStorage: past the reserved rows");
        if (n < size_) zero(n, size_);
        if (n > populated_) populate(n);
        size_ = n;
    }
    void clear() { resize(0); }

  private:
    static size_t bytes(size_t rows) { return rows * sizeof(Row); }
    size_t checked(size_t i) const {
        if (i >= size_) throw std::out_of_range("RowStorage: row");
        return i;
    }
    static size_t pageSize() {
        static const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        return page;
    }

    // Rows [from, to) back to zero: whole pages are handed back (they read as
    // zero again, and cost nothing until written), the rest is cleared.
    void zero(size_t from, size_t to) {
        auto* const begin = reinterpret_cast<char*>(rows_) + bytes(from);
        auto* const end = reinterpret_cast<char*>(rows_) + bytes(to);
        const size_t page = pageSize();
        auto* const first = reinterpret_cast<char*>(
            (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1));
        auto* const last =
            reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(end) & ~(page - 1));
        if (last > first && ::madvise(first, size_t(last - first), MADV_DONTNEED) == 0) {
            std::memset(begin, 0, size_t(first - begin));
            std::memset(last, 0, size_t(end - last));
        } else {
            std::memset(begin, 0, size_t(end - begin));
        }
        if (populated_ > from) populated_ = from;
    }

    // The pages of rows about to be written are asked for a stretch at a
    // time: one call instead of a fault at each page as a load reaches it.
    // A kernel that cannot faults them in as before.
    void populate(size_t n) {
        constexpr size_t kStretch = size_t(256) << 10;
        const size_t page = pageSize();
        const auto base = reinterpret_cast<std::uintptr_t>(rows_);
        const std::uintptr_t from = (base + bytes(populated_)) & ~(page - 1);
        // Ahead of the rows asked for by an eighth, so a table grown a few
        // rows at a time asks seldom, and a small one takes little more.
        const std::uintptr_t want = base + bytes(n) + std::min(kStretch, bytes(n) / 8);
        const std::uintptr_t limit = (base + bytes(capacity_)) & ~(page - 1);
        const std::uintptr_t to = std::min((want + page - 1) & ~(page - 1), limit);
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        populated_ = std::max(n, std::min(capacity_, size_t(to - base) / sizeof(Row)));
    }

    Row* rows_ = nullptr;
    size_t size_ = 0;
    size_t populated_ = 0;  // rows whose pages were asked for
    size_t capacity_;
};

}  // namespace vm
