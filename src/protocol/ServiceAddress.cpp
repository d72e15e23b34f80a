/*
 * Reads the directory host setting into a scheme and a host, builds program addresses from them,
 * and derives the "host:port" form used as a key elsewhere. ParseDirectoryHost only strips and
 * never validates, so IsPlainHost has to pass a host before a request goes to it. The functions
 * share no state and can be called in any order.
 */
#include "ServiceAddress.h"

namespace vm {
namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// Only `s` is folded to lower case, so `prefix` must already be lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// The host part of "host[:port]": "[::1]:80" -> "::1", "a:80" -> "a".
std::string_view HostName(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        // Without a closing bracket everything after "[" is taken as the name.
        return host.substr(1, close == std::string_view::npos ? host.size() - 1 : close - 1);
    }
    const size_t colon = host.find(':');
    // More than one ":" without brackets: a bare IPv6 address.
    if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos)
        return host;
    return host.substr(0, colon);
}

bool HasPort(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        return close != std::string_view::npos && close + 1 < host.size() && host[close + 1] == ':';
    }
    return host.find(':') != std::string_view::npos;
}

}  // namespace

DirectoryAddress ParseDirectoryHost(std::string_view setting) {
    DirectoryAddress a;
    if (StartsWithNoCase(setting, kHttps)) {
        a.scheme = Scheme::Https;
        setting.remove_prefix(kHttps.size());
    } else if (StartsWithNoCase(setting, kHttp)) {
        setting.remove_prefix(kHttp.size());
    }
    if (!setting.empty() && setting.back() == '/') setting.remove_suffix(1);
    a.host = std::string(setting);
    return a;
}

std::string ServiceUrl(Scheme scheme, const std::string& host, const std::string& program) {
    return std::string(scheme == Scheme::Https ? kHttps : kHttp) + host + "/bn/" + program;
}

std::string HostPortOf(Scheme scheme, const std::string& host) {
    if (HasPort(host)) return host;
    return host + (scheme == Scheme::Https ? ":443" : ":80");
}

std::string HostPortOfUrl(std::string_view url) {
    // The scheme read as a setting's; the host part ends at the path.
    const DirectoryAddress a = ParseDirectoryHost(url);
    return HostPortOf(a.scheme, a.host.substr(0, a.host.find('/')));
}

bool IsLoopbackHost(std::string_view host) {
    const std::string_view name = HostName(host);
    if (name == "localhost" || name == "::1") return true;
    if (name.rfind("127.", 0) != 0) return false;
    for (char c : name)
        if (c != '.' && (c < '0' || c > '9')) return false;  // "127.example.org" is not
    return true;
}

bool IsPlainHost(std::string_view host) {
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
    // The byte must be unsigned: 0x83 has to give the table indexes 8 and 3, and a negative value
    // would index outside it. "%" passes unchanged, so an address already escaped is not escaped
    // twice.
    for (unsigned char c : url) {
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
