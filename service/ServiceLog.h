#pragma once
// The service log: one line per event on standard error or in a file,
// time-stamped. Lines are UTF-8; callers never pass a password.
#include <string>

namespace vm::service {

void LogLine(const std::string& utf8);

// From now on the log goes to the file `path` (appended to). Before a line
// would take it past `maxBytes`, the file becomes path.1 (path.1 becomes
// path.2, ...) and a new one is begun; `keep` old files are kept. An empty
// path sends the log back to standard error. False when the file cannot be
// opened (lines then go to standard error until it can).
bool LogToFile(const std::string& path, size_t maxBytes, int keep);

// "refused <peer> <what>: <reason>"
void LogRefusal(const std::string& peer, const std::string& what, const std::string& reason);

// CP932 bytes from a client, made safe for one log line: converted to UTF-8,
// control characters replaced, cut to a sensible length.
std::string ForLog(const std::string& cp932);

}  // namespace vm::service
