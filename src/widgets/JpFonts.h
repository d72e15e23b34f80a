#pragma once
// The Windows fonts the windows were designed with, asked for by name, with
// installed Japanese fonts behind them so text never turns into boxes.
#include <QFont>

namespace vm {

// "ＭＳ Ｐゴシック" in points.
QFont PGothicPt(int points);
// "ＭＳ Ｐゴシック" in pixels.
QFont PGothicPx(int pixels);
// "ＭＳ 明朝" in pixels.
QFont MinchoPx(int pixels);
// "ＭＳ Ｐ明朝" in points.
QFont PMinchoPt(int points);

}  // namespace vm
