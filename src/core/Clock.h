#pragma once
// Local time for stamps, with a fixed time for tests.
#include <ctime>
#include <optional>
#include <string>

namespace vm {

std::tm LocalNow();
// Tests pin the clock; std::nullopt returns to the real one.
void SetFixedTime(std::optional<std::tm> t);
// Tests: a clock that starts at `t` and is one second later at every reading.
void SetTickingTime(std::tm t);

// "yyyy/mm/dd hh:nn:ss"
std::string FormatStamp(const std::tm& t);
inline std::string NowStamp() {
    return FormatStamp(LocalNow());
}

}  // namespace vm
