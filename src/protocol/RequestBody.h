#pragma once
// How a request body is written: the form encoding of field values and the
// attachment files of a multipart body. Plain functions, no log lines.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// Input: any byte string (CP932). ASCII letters and digits stay, a space
// becomes "+", every other byte "%" and two upper-case hex digits.
std::string EncodeFormValue(std::string_view value);

// Input: "NAME=value" lines. Output: the lines in order joined by "&", each
// name as it is and its value (everything after the first "=") encoded. A
// line without "=" is a name with an empty value.
std::string EncodeFormBody(const std::vector<std::string>& lines);

// Splits a field line at its first "=": the name before it, the value after it
// (which may hold further "="). Without "=" the value is empty.
void SplitFieldLine(const std::string& line, std::string& name, std::string& value);

// Attachment paths are listed in the file system's encoding (UTF-8), so any
// file can be opened; the service reads the file name parameter as CP932.
std::string WireFileName(const std::string& localPath);

// Opens a listed attachment for reading; nullptr when it is missing,
// unreadable or not a regular file. `size` receives its length in bytes.
std::FILE* OpenAttachment(const std::string& localPath, long long& size);

}  // namespace vm
