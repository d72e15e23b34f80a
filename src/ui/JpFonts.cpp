/*
 * Builds Japanese fonts by naming a Windows face first and installed-elsewhere substitutes behind
 * it, leaving Qt to take the first family it finds. The exported functions go through Make and
 * differ in face, serif flag and point or pixel size.
 */
#include "JpFonts.h"

#include <QStringList>

namespace vm {
namespace {

QFont Make(const QString& windowsName, bool serif) {
    static const QStringList gothic = {"Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic",
                                       "VL PGothic",       "TakaoPGothic", "Droid Sans Fallback"};
    // The chain ends in a sans family, so Japanese text still finds glyphs where no mincho is
    // installed.
    static const QStringList mincho = {"Noto Serif CJK JP", "Noto Serif JP", "IPAPMincho",
                                       "TakaoPMincho", "Noto Sans CJK JP"};
    QFont f(windowsName);
    f.setFamilies(QStringList{windowsName} + (serif ? mincho : gothic));
    f.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
    return f;
}

}  // namespace

QFont PGothicPt(int points) {
    QFont f = Make(QStringLiteral("ＭＳ Ｐゴシック"), false);
    f.setPointSize(points);
    return f;
}

QFont PGothicPx(int pixels) {
    QFont f = Make(QStringLiteral("ＭＳ Ｐゴシック"), false);
    f.setPixelSize(pixels);
    return f;
}

QFont MinchoPx(int pixels) {
    QFont f = Make(QStringLiteral("ＭＳ 明朝"), true);
    f.setPixelSize(pixels);
    return f;
}

QFont PMinchoPt(int points) {
    QFont f = Make(QStringLiteral("ＭＳ Ｐ明朝"), true);
    f.setPointSize(points);
    return f;
}

}  // namespace vm
