/*
 * Builds the address of a server program and tests or escapes text byte by byte. ServiceUrl checks
 * nothing itself, so the host has to pass IsPlainHost before a request is made.
 */
#include "ServiceAddress.h"

namespace vm {

std::string ServiceUrl(const std::string& host, const std::string& program) {
    return "http://" + host + "/bn/" + program;
}

bool IsPlainHost(std::string_view host) {
    // Without this the loop would accept an empty host.
    if (host.empty()) return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':' ||
                        c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

std::string WireUrl(std::string_view url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        // "%" is kept, so existing escapes are not doubled: "a b%20c" becomes "a%20b%20c".
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace vm
