/*
 * Supplies local time for stamps from the system clock, or from a set time that stands still or
 * steps a second per reading.
 */
#include "Clock.h"

#include <cstdio>

namespace vm {
namespace {
std::optional<std::tm> g_fixed;
bool g_ticking = false;
}  // namespace

std::tm LocalNow() {
    if (g_fixed) {
        const std::tm now = *g_fixed;
        if (g_ticking) {
            ++g_fixed->tm_sec;
            // Carries the overflow: 23:59:59 plus one second becomes 00:00:00 of the next day.
            std::mktime(&*g_fixed);
        }
        return now;
    }
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

void SetFixedTime(std::optional<std::tm> t) {
    g_fixed = t;
    g_ticking = false;
}

void SetTickingTime(std::tm t) {
    // -1 lets mktime work out daylight saving time itself.
    t.tm_isdst = -1;
    g_fixed = t;
    g_ticking = true;
}

std::string FormatStamp(const std::tm& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

}  // namespace vm
