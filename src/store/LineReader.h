#pragma once
// Reads a file line by line in large blocks. A line ends at LF; a CR just
// before the LF is not part of it; a last line without LF still counts.
#include <string>
#include <string_view>
#include <vector>

#include "core/Record.h"

namespace vm {

// The whole file in one buffer, with one read where it can. False when it
// cannot be opened or read.
bool ReadWholeFile(const std::string& path, LoadedBytes& out);

class LineReader {
  public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool open(const char* path);
    // The view stays valid until the next call. False at the end of the file
    // or on a read error (then failed() is true).
    bool next(std::string_view& line);
    bool failed() const { return failed_; }

  private:
    bool fill();

    int fd_ = -1;
    std::vector<char> buf_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

}  // namespace vm
