#include "LocalNames.h"

#include <sys/stat.h>

#include <cstdio>
#include <random>

#include "core/Clock.h"
#include "core/Cp932.h"
#include "core/Dbcs.h"

namespace vm {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

// GetUniqName's split: the base up to the first dot, the extension from the last.
void SplitName(const std::string& name, std::string& base, std::string& ext) {
    const size_t lastDot = name.rfind('.');
    ext = lastDot == std::string::npos ? std::string() : name.substr(lastDot);
    base = name.substr(0, name.find('.'));
}

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

}  // namespace

std::string LocalAttachName(const std::string& nameCp932) {
    std::string part = AttachmentNamePart(nameCp932);
    if (part.empty()) return "attachment";
    std::string utf8 = Cp932ToUtf8(part);
    for (char& c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '_';
    }
    return utf8;
}

std::string AttachFolder(const std::string& startDir) {
    return startDir + "/ATTACH";
}

std::string GetUniqName(const std::string& folder, const std::string& name) {
    const std::tm now = LocalNow();
    char year[16];
    std::snprintf(year, sizeof year, "_%04d", now.tm_year + 1900);
    if (name.find(year) != std::string::npos) {
        std::string candidate = Join(folder, name);
        if (!Exists(candidate)) return candidate;
    }

    std::string base, ext;
    SplitName(name, base, ext);

    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d%02d%02d%02d", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    std::string candidate = Join(folder, base + stamp + ext);
    if (!Exists(candidate)) return candidate;

    for (int i = 1; i <= 1000; ++i) {
        candidate = Join(folder, base + "_" + std::to_string(i) + ext);
        if (!Exists(candidate)) return candidate;
    }

    // All numbered names are taken: never overwrite, pick a random one.
    std::random_device rd;
    std::mt19937_64 gen(rd());
    while (true) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "_%016llx", static_cast<unsigned long long>(gen()));
        candidate = Join(folder, base + suffix + ext);
        if (!Exists(candidate)) return candidate;
    }
}

bool IsStampedName(const std::string& file, const std::string& name) {
    std::string base, ext;
    SplitName(name, base, ext);
    const std::string head = base + "_";
    if (file.size() <= head.size() + ext.size() || file.compare(0, head.size(), head) != 0 ||
        file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    const std::string_view digits =
        std::string_view(file).substr(head.size(), file.size() - head.size() - ext.size());
    return AllDigits(digits) && (digits.size() <= 4 || digits.size() == 14);
}

}  // namespace vm
