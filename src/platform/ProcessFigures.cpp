/*
 * Reads the process's own CPU time and memory from the system, keeping the struct's defaults where
 * a source cannot be read.
 */
#include "ProcessFigures.h"

#include <sys/resource.h>

#include <fstream>

namespace vm {

ProcessFigures ReadProcessFigures() {
    ProcessFigures f;
    rusage ru{};
    if (::getrusage(RUSAGE_SELF, &ru) == 0)
        f.cpuMicroseconds = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000L +
                            ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
    f.residentKiB = ProcessStatusKiB("VmRSS:");
    return f;
}

long ProcessStatusKiB(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = -1;
    while (in >> k) {
        if (k == key) {
            in >> v;
            return v;
        }
        // Drops up to 4096 characters of the line's rest, so the next word read is a label.
        in.ignore(1 << 12, '\n');
    }
    return -1;
}

}  // namespace vm
