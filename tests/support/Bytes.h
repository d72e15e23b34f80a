#pragma once
// CP932 byte strings in tests: compared as QByteArray so a failure prints the bytes.
#include <QByteArray>
#include <string>
#include <string_view>

#include "core/Cp932.h"

namespace vmtest {

inline QByteArray B(std::string_view s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}
// A UTF-8 literal as the CP932 bytes the program holds.
inline std::string sj(const char* utf8) {
    return vm::Utf8ToCp932(utf8);
}

}  // namespace vmtest
