#pragma once
// Addresses of the service's server programs: "http://<host>/bn/<program>".
#include <string>
#include <string_view>

namespace vm {

inline constexpr const char* kWbMessage = "WbMessage.exe?";
inline constexpr const char* kWbUpdate = "WbUpdate.exe?";
inline constexpr const char* kWbTenpu = "WbTenpu.exe?";
inline constexpr const char* kWbClaim = "WbClaim.exe?";

std::string ServiceUrl(const std::string& host, const std::string& program);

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
