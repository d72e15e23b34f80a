#include "TransferText.h"

namespace vm {
namespace {

constexpr long long kMiB = 1024 * 1024;
constexpr long long kGiB = 1024 * kMiB;

// Tenths of `unit`, rounded down or to the nearest.
QString InUnit(long long bytes, long long unit, bool roundDown) {
    const long long tenths = roundDown ? bytes * 10 / unit : (bytes * 10 + unit / 2) / unit;
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
}

}  // namespace

QString TransferText(const TransferProgress& p) {
    const bool known = p.total >= 0;
    const bool giga = (known ? p.total : p.moved) >= kGiB;
    const long long unit = giga ? kGiB : kMiB;
    const QString unitName = giga ? QStringLiteral(" GB") : QStringLiteral(" MB");
    const QString verb = p.direction == TransferProgress::Direction::Upload
                             ? QStringLiteral("送信中 ")
                             : QStringLiteral("受信中 ");
    // The part moved never looks complete before it is.
    QString text = verb + InUnit(p.moved, unit, true) + unitName;
    if (known) text += QStringLiteral(" / ") + InUnit(p.total, unit, false) + unitName;
    return text;
}

}  // namespace vm
