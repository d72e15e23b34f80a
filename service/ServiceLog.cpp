#include "ServiceLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/Cp932.h"

namespace vm::service {

void LogLine(const std::string& utf8) {
    static std::mutex mutex;
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(stderr, "%s velmora-service: %s\n", stamp, utf8.c_str());
    std::fflush(stderr);
}

void LogRefusal(const std::string& peer, const std::string& what, const std::string& reason) {
    LogLine("refused " + peer + " " + what + ": " + reason);
}

std::string ForLog(const std::string& cp932) {
    constexpr size_t kMax = 80;
    std::string text = Cp932ToUtf8(cp932.size() > kMax * 2 ? cp932.substr(0, kMax * 2) : cp932);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace vm::service
