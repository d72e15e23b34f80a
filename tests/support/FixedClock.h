#pragma once
// Pins the program's clock for as long as it lives, then returns to the real one.
#include <ctime>

#include "core/Clock.h"

namespace vmtest {

class FixedClock {
  public:
    // `ticking`: every reading is one second later than the one before.
    FixedClock(int year, int month, int day, int hour, int minute, int second,
               bool ticking = false) {
        set(year, month, day, hour, minute, second, ticking);
    }
    ~FixedClock() { vm::SetFixedTime(std::nullopt); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    // Moves the pinned clock, say from inside a request.
    static void set(int year, int month, int day, int hour, int minute, int second,
                    bool ticking = false) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        if (ticking)
            vm::SetTickingTime(t);
        else
            vm::SetFixedTime(t);
    }
};

}  // namespace vmtest
