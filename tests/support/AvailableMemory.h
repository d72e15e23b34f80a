#pragma once
// The memory the machine can still hand out, for tests that need gigabytes
// and skip where they cannot have them.
#include <QByteArray>
#include <QFile>

namespace vmtest {

// MemAvailable of /proc/meminfo in bytes, or 0 when it cannot be read.
inline qint64 AvailableMemory() {
    QFile f("/proc/meminfo");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

}  // namespace vmtest
