#pragma once
// The one crossing between the widgets' QString and the CP932 bytes the rest
// of the program holds. Header only, for the window libraries.
#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

#include "core/Cp932.h"

namespace vm {

// Input: CP932 bytes. A sequence that is not valid CP932 becomes "?".
inline QString FromCp932(std::string_view b) {
    const std::string utf8 = Cp932ToUtf8(b);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Input: any text. A character CP932 cannot hold becomes "?".
inline std::string ToCp932(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return Utf8ToCp932(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace vm
