/*
 * Learns a size limit from the service's refusal text, stores it as text tied to one host and
 * reads it back before later sends. Text that does not parse exactly is never half used:
 * SendLimitFromRefusal answers -1 and SendLimitFor falls back to the default. The remaining
 * functions add up the file sizes and word the client's own refusal.
 */
#include "SendLimit.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Texts.h"

namespace vm {
namespace {

constexpr double kMB = 1024.0 * 1024.0;

std::string Tenths(double mb, bool up) {
    // Subtracting 1e-9 keeps floating-point noise from lifting an exact tenth to the next one. One
    // byte over 32 MB still counts: 33554433 bytes are about 320.0000095 tenths, so the text says
    // 32.1.
    const double t = up ? std::ceil(mb * 10 - 1e-9) / 10 : std::round(mb * 10) / 10;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", t);
    return buf;
}

}  // namespace

long long SendLimitFromRefusal(const std::string& status) {
    static const std::string kHead = jp("リクエストが大きすぎます (上限 ");
    static const std::string kTail = " MB)";
    const size_t at = status.find(kHead);
    if (at == std::string::npos) return -1;
    const size_t from = at + kHead.size();
    const size_t end = status.find(kTail, from);
    if (end == std::string::npos || end == from) return -1;
    const std::string number = status.substr(from, end - from);
    // Checked before strtod, which would also accept signs, exponents, hex and "inf".
    for (char c : number)
        if (!(c >= '0' && c <= '9') && c != '.') return -1;
    char* stop = nullptr;
    const double mb = std::strtod(number.c_str(), &stop);
    // The stop test turns down leftovers such as the ".3" of "1.2.3". The upper bound of 1e9 MB
    // keeps the product in bytes well inside long long.
    if (stop != number.c_str() + number.size() || !(mb > 0) || mb > 1e9) return -1;
    return static_cast<long long>(mb * kMB);
}

std::string KeptSendLimit(long long bytes, const std::string& host) {
    return std::to_string(bytes) + "@" + host;
}

long long SendLimitFor(const std::string& kept, const std::string& host) {
    const size_t at = kept.find('@');
    // An empty host is tested separately, because a kept "5@" would otherwise match it.
    if (at == std::string::npos || at == 0 || host.empty() ||
        kept.compare(at + 1, std::string::npos, host) != 0)
        return kDefaultSendLimitBytes;
    long long bytes = 0;
    for (size_t i = 0; i < at; ++i) {
        const char c = kept[i];
        // The bound is tested before the multiplication: bytes is at most 32 MiB * 1024 here, so
        // ten times that plus a digit cannot overflow.
        if (c < '0' || c > '9' || bytes > kDefaultSendLimitBytes * 1024)
            return kDefaultSendLimitBytes;
        bytes = bytes * 10 + (c - '0');
    }
    return bytes > 0 ? bytes : kDefaultSendLimitBytes;
}

long long FilesTotalBytes(const std::vector<std::string>& paths) {
    long long total = 0;
    for (const std::string& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
    }
    return total;
}

std::string TooLargeText(long long totalBytes, long long limitBytes) {
    // A limit of whole MB, as usual, is shown as the service says it.
    const std::string limit = limitBytes % (1024 * 1024) == 0
                                  ? std::to_string(limitBytes / (1024 * 1024))
                                  : Tenths(limitBytes / kMB, false);
    return jp("添付ファイルが大きすぎます (合計 ") + Tenths(totalBytes / kMB, true) +
           jp(" MB、上限 ") + limit + " MB)";
}

}  // namespace vm
