/*
 * Stamps each event with the local time and appends it to one process-wide target, which is
 * standard error until LogToFile names a path. LogLine builds the whole line first and then takes
 * the target's mutex, so lines from several threads do not mix. The target counts the bytes in its
 * file itself and rotates before a line that would pass the limit.
 */
#include "ServiceLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/Cp932.h"

namespace vm::service {
namespace {

// Where the lines go: standard error, or a file rotated by size.
struct LogTarget {
    // Guards the fields below. The methods here do not lock; LogLine and LogToFile hold it around
    // them.
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::string path;
    size_t maxBytes = 0;
    int keep = 0;
    size_t size = 0;

    void closeFile() {
        if (file) std::fclose(file);
        file = nullptr;
    }
    bool open() {
        file = std::fopen(path.c_str(), "a");
        if (!file) return false;
        // Appending continues an earlier file, so its present length must count towards the limit.
        std::fseek(file, 0, SEEK_END);
        long at = std::ftell(file);
        size = at > 0 ? static_cast<size_t>(at) : 0;
        return true;
    }
    // path.(keep-1) becomes path.keep (the oldest is dropped), ..., path
    // becomes path.1, and a new file is started.
    void rotate() {
        closeFile();
        if (keep <= 0) {
            std::remove(path.c_str());
        } else {
            // With keep = 3: path.3 is removed, path.2 becomes path.3, path.1 becomes path.2, then
            // path becomes path.1. Going from the highest number down keeps a rename from
            // overwriting a file not yet moved.
            std::remove((path + "." + std::to_string(keep)).c_str());
            for (int i = keep - 1; i >= 1; --i)
                std::rename((path + "." + std::to_string(i)).c_str(),
                            (path + "." + std::to_string(i + 1)).c_str());
            std::rename(path.c_str(), (path + ".1").c_str());
        }
        open();
    }
    void write(const std::string& line) {
        if (!file && path.empty()) {
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            return;
        }
        // With maxBytes 100 and size 90, a line of 10 bytes still fits and one of 11 rotates. An
        // empty file never rotates, so a line longer than the limit is written whole.
        if (file && size > 0 && size + line.size() > maxBytes) rotate();
        // After a failed open, each later line tries again.
        if (!file && !open()) {
            std::fputs(line.c_str(), stderr);  // better there than lost
            return;
        }
        std::fputs(line.c_str(), file);
        std::fflush(file);
        size += line.size();
    }
};

LogTarget& Target() {
    static LogTarget target;
    return target;
}

}  // namespace

bool LogToFile(const std::string& path, size_t maxBytes, int keep) {
    LogTarget& t = Target();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.closeFile();
    t.path = path;
    t.maxBytes = maxBytes;
    t.keep = keep;
    return path.empty() || t.open();
}

void LogLine(const std::string& utf8) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
    std::string line = std::string(stamp) + " velmora-service: " + utf8 + "\n";
    LogTarget& target = Target();
    std::lock_guard<std::mutex> lock(target.mutex);
    target.write(line);
}

void LogRefusal(const std::string& peer, const std::string& what, const std::string& reason) {
    LogLine("refused " + peer + " " + what + ": " + reason);
}

std::string ForLog(const std::string& cp932) {
    constexpr size_t kMax = 80;
    // Cut before converting, which bounds the work on long input. A CP932 character takes at most
    // two bytes, so 160 bytes hold at least 80 characters.
    std::string text = Cp932ToUtf8(cp932.size() > kMax * 2 ? cp932.substr(0, kMax * 2) : cp932);
    // Bytes of multi-byte UTF-8 characters are 0x80 or more and stay as they are; a line break
    // becomes "?", so one event stays on one line.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace vm::service
