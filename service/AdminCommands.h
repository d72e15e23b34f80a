#pragma once
// The command line of velmora-service: administration subcommands and serve.
#include <iosfwd>
#include <string>
#include <vector>

namespace vm::service {

// Runs one command line (without the program name). Passwords and message
// bodies are read from `in`; results go to `out`, problems to `err`.
// Returns the process exit code.
int RunCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err);

// The text of --help.
std::string UsageText();

// Input: a site name or nickname in UTF-8. Returns its CP932 bytes, or an
// empty string (with `problem` set) when it cannot be used as one.
std::string NameForService(const std::string& utf8, std::string& problem);

}  // namespace vm::service
