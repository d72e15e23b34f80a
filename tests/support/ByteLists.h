#pragma once
// Lists of CP932 byte strings in tests, compared as QList<QByteArray>.
#include <QByteArray>
#include <QList>
#include <string>
#include <vector>

#include "support/Bytes.h"

namespace vmtest {

inline QList<QByteArray> Lines(const std::vector<std::string>& v) {
    QList<QByteArray> out;
    for (const std::string& s : v) out << B(s);
    return out;
}

}  // namespace vmtest
