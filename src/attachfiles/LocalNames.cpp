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

// A file name holds at most 255 bytes; GetUniqName adds at most 17
// ("_" and 16 hexadecimal digits), so a local name stays within this.
constexpr size_t kMaxLocalName = 255 - 17;
// A longer "extension" is no extension worth keeping.
constexpr size_t kMaxExtension = 32;

// `utf8` cut to at most `bytes` bytes, never inside a character.
std::string CutUtf8(const std::string& utf8, size_t bytes) {
    if (utf8.size() <= bytes) return utf8;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
}

// A name too long for the file system with a stamp, shortened before its
// extension.
std::string FitName(const std::string& utf8) {
    if (utf8.size() <= kMaxLocalName) return utf8;
    const size_t dot = utf8.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0 && utf8.size() - dot <= kMaxExtension;
    const std::string ext = hasExt ? utf8.substr(dot) : std::string();
    return CutUtf8(utf8.substr(0, hasExt ? dot : utf8.size()), kMaxLocalName - ext.size()) + ext;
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
    return FitName(utf8);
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
