#pragma once
// The service's answer format: line 1 is a head, a tab and a status text; the
// body is everything after the first CR LF. Plain functions, no log lines.
#include <string>

namespace vm {

// Input: the whole answer (CP932). body := everything after the first CR LF
// ("" without one); status := line 1 after its first tab ("" without one).
// True when the status text contains "OK(PGM)" (case matters).
bool GetResult(const std::string& answer, std::string& body, std::string& status);
// The same, taking the answer's bytes for the body: an answer of many
// megabytes is not copied.
bool GetResult(std::string&& answer, std::string& body, std::string& status);

// The status text with everything up to and including its first "OK(PGM)"
// removed; the text unchanged when it holds none.
std::string TextAfterOkPgm(const std::string& status);

}  // namespace vm
