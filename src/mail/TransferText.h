#pragma once
// What the wait popup says about a large transfer: the direction and the
// bytes moved, "送信中 1.2 MB / 5.0 MB", or "受信中 3.4 MB" while the total is
// not known. One decimal, a point whatever the locale.
#include <QString>

#include "protocol/HttpTransport.h"

namespace vm {

QString TransferText(const TransferProgress& progress);

}  // namespace vm
