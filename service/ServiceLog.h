#pragma once
// The service log: one line per event on standard error, time-stamped. Lines
// are UTF-8; callers never pass a password.
#include <string>

namespace vm::service {

void LogLine(const std::string& utf8);

// "refused <peer> <what>: <reason>"
void LogRefusal(const std::string& peer, const std::string& what, const std::string& reason);

// CP932 bytes from a client, made safe for one log line: converted to UTF-8,
// control characters replaced, cut to a sensible length.
std::string ForLog(const std::string& cp932);

}  // namespace vm::service
