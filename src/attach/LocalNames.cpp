/*
 * Builds a path in a folder that no existing entry occupies. GetUniqName works through its
 * candidates in order, tests each with Exists and returns the first free one. Nothing is created
 * on disk, so a path is known to be free only at the moment it was tested.
 */
#include "LocalNames.h"

#include <sys/stat.h>

#include <cstdio>
#include <random>

#include "core/Clock.h"

namespace vm {
namespace {

// lstat does not follow links, so a symbolic link whose target is gone still counts as taken.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

}  // namespace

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

    // "a.tar.gz" gives the base "a" and the extension ".gz", dropping the middle; without a dot
    // the base is the whole name and the extension is empty.
    const size_t lastDot = name.rfind('.');
    const std::string ext = lastDot == std::string::npos ? std::string() : name.substr(lastDot);
    const std::string base = name.substr(0, name.find('.'));

    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d%02d%02d%02d", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    std::string candidate = Join(folder, base + stamp + ext);
    if (!Exists(candidate)) return candidate;

    for (int i = 1; i <= 1000; ++i) {
        // The stamp is left out again: "a.txt" is tried as "a_1.txt", then "a_2.txt".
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

}  // namespace vm
