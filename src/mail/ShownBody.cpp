#include "ShownBody.h"

#include "mail/QtCp932.h"

namespace vm {

QString ShownBody(std::string_view honbunCp932, bool& cut) {
    QString text = FromCp932(honbunCp932);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    cut = false;
    qsizetype lineStart = 0;
    // One pass; a line is cut only where it runs past the length. CP932 has
    // no character outside the BMP, so a cut never splits a surrogate pair.
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            lineStart = i + 1;
        } else if (i - lineStart >= kShownLineChars) {
            if (!cut) {
                shown.reserve(text.size() + text.size() / kShownLineChars + 1);
                shown.append(QStringView(text).left(i));
                cut = true;
            }
            shown.append(QLatin1Char('\n'));
            lineStart = i;
        }
        if (cut) shown.append(c);
    }
    return cut ? shown : text;
}

}  // namespace vm
