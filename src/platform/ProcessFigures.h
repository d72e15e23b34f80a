#pragma once
// What this process has cost so far: its CPU time (getrusage, user and
// system) and its resident memory (VmRSS of /proc/self/status).
#include <string>

namespace vm {

struct ProcessFigures {
    long cpuMicroseconds = 0;
    long residentKiB = -1;  // -1: /proc/self/status could not be read
};

ProcessFigures ReadProcessFigures();

// A value of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
long ProcessStatusKiB(const std::string& key);

}  // namespace vm
