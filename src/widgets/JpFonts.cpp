/*
 * Builds fonts from a Windows family name and a list of fallbacks. The public functions only pick
 * the name, the serif flag and the unit; Make does the rest.
 */
#include "JpFonts.h"

#include <QStringList>

namespace vm {
namespace {

QFont Make(const QString& windowsName, bool serif, int size, bool pixels) {
    static const QStringList gothic = {
        QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
        QStringLiteral("IPAPGothic"),       QStringLiteral("VL PGothic"),
        QStringLiteral("TakaoPGothic"),     QStringLiteral("Droid Sans Fallback")};
    // Ends with a sans family, so Japanese text still has glyphs where no serif one is installed.
    static const QStringList mincho = {QStringLiteral("Noto Serif CJK JP"),
                                       QStringLiteral("Noto Serif JP"),
                                       QStringLiteral("IPAPMincho"), QStringLiteral("TakaoPMincho"),
                                       QStringLiteral("Noto Sans CJK JP")};
    QFont f(windowsName);
    // The Windows name stays first: the lists count only where it is missing or lacks a glyph.
    f.setFamilies(QStringList{windowsName} + (serif ? mincho : gothic));
    f.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
    // Point sizes follow the screen's DPI, pixel sizes do not.
    if (pixels) {
        f.setPixelSize(size);
    } else {
        f.setPointSize(size);
    }
    return f;
}

}  // namespace

QFont PGothicPt(int points) {
    return Make(QStringLiteral("ＭＳ Ｐゴシック"), false, points, false);
}
QFont PGothicPx(int pixels) {
    return Make(QStringLiteral("ＭＳ Ｐゴシック"), false, pixels, true);
}
QFont MinchoPx(int pixels) {
    return Make(QStringLiteral("ＭＳ 明朝"), true, pixels, true);
}
QFont PMinchoPt(int points) {
    return Make(QStringLiteral("ＭＳ Ｐ明朝"), true, points, false);
}

}  // namespace vm
