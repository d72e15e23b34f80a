/*
 * Loads files with POSIX read calls, either whole into one buffer or line by line. For lines,
 * buf_[begin_, end_) holds the bytes read but not yet handed out; next() cuts lines from its front
 * and calls fill() when no LF is left in it. Views point into buf_, which fill() moves or
 * reallocates.
 */
#include "LineReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vm {
namespace {
constexpr size_t kBlock = 1 << 20;
}

bool ReadWholeFile(const std::string& path, LoadedBytes& out) {
    out = LoadedBytes();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // One more byte than the file holds, so the end is seen in the same pass.
    LoadedBytes buf(ok ? static_cast<size_t>(st.st_size) + 1 : 0);
    size_t got = 0;
    while (ok) {
        // A read with no room left would return 0 and pass for the end of the file, so the buffer
        // grows first.
        if (got == buf.capacity()) {  // it grew meanwhile
            LoadedBytes more(buf.capacity() + kBlock);
            std::memcpy(more.writable(), buf.data(), got);
            buf = std::move(more);
        }
        const ssize_t n = ::read(fd, buf.writable() + got, buf.capacity() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    buf.setSize(got);
    out = std::move(buf);
    return true;
}

LineReader::~LineReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineReader::open(const char* path) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    buf_.resize(kBlock);
    return true;
}

bool LineReader::next(std::string_view& line) {
    while (true) {
        const char* base = buf_.data();
        const void* lf = begin_ < end_ ? std::memchr(base + begin_, '\n', end_ - begin_) : nullptr;
        if (lf) {
            size_t stop = static_cast<const char*>(lf) - base;
            size_t len = stop - begin_;
            // For "ab\r\n" at offset 0, stop is 3 and len drops from 3 to 2; begin_ becomes 4.
            if (len > 0 && base[stop - 1] == '\r') --len;
            line = std::string_view(base + begin_, len);
            begin_ = stop + 1;
            return true;
        }
        if (eof_ || failed_) {
            // After a read error the unfinished tail is withheld, as it may be a cut line.
            if (failed_ || begin_ == end_) return false;
            line = std::string_view(base + begin_, end_ - begin_);
            begin_ = end_;
            return true;
        }
        if (!fill()) return false;
    }
}

bool LineReader::fill() {
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    // Sliding the partial line to the front frees room, so the buffer doubles only when that line
    // fills it.
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // A line longer than the block: make room for more of it.
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    while (true) {
        ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed_ = true;
            return false;
        }
        // Still returns true, so next() loops once more and hands out a last line without LF.
        if (n == 0) eof_ = true;
        end_ += static_cast<size_t>(n);
        return true;
    }
}

}  // namespace vm
