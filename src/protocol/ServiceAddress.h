#pragma once
// Addresses of the service's server programs: "<scheme>://<host>/bn/<program>",
// and how the directory host setting names the scheme of an account.
#include <string>
#include <string_view>

namespace vm {

inline constexpr const char* kWbMessage = "WbMessage.exe?";
inline constexpr const char* kWbUpdate = "WbUpdate.exe?";
inline constexpr const char* kWbTenpu = "WbTenpu.exe?";
inline constexpr const char* kWbClaim = "WbClaim.exe?";

// How every host of an account is reached. The directory host setting names
// it; the transport then allows only that protocol, so an HTTPS account never
// falls back to HTTP.
enum class Scheme { Http, Https };

// The directory host setting (fmDirore.DirectoryHost) read: "host:port" (or
// "http://host:port") is plain HTTP, "https://host[:port]" HTTPS; a trailing
// "/" is dropped. Any other "xxx://" stays in `host`, which IsPlainHost then
// refuses, so such a setting is never contacted.
struct DirectoryAddress {
    Scheme scheme = Scheme::Http;
    std::string host;
};
DirectoryAddress ParseDirectoryHost(std::string_view setting);

std::string ServiceUrl(Scheme scheme, const std::string& host, const std::string& program);

// "host:port" with the scheme's default port when `host` names none: the key
// a pinned public key is kept under.
std::string HostPortOf(Scheme scheme, const std::string& host);
// The "host:port" of an address ("https://host:port/..."); the default port
// of its scheme when it names none.
std::string HostPortOfUrl(std::string_view url);

// True for a host on this machine: 127.0.0.0/8, ::1, localhost (a port may
// follow). Plain HTTP there is not read by anyone on a network.
bool IsLoopbackHost(std::string_view host);

// True when `host` is a bare host name or address with an optional port
// (letters, digits, ".", "-", "_", ":", "[", "]"). Hosts arrive from the
// directory server; anything else could redirect the request to another
// server or path, so such a host is never contacted.
bool IsPlainHost(std::string_view host);

// The address as it goes on the wire: spaces, control bytes and bytes of 0x7F
// and above become "%" and two upper-case hex digits, so a download name with
// a space can still be fetched; everything else, "%" included, is kept.
std::string WireUrl(std::string_view url);

}  // namespace vm
