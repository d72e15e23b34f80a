#pragma once
// One answer of the service: CP932 text, CR LF lines. Line 1 is a head, a TAB
// and the status text ("OK(PGM)" and a sentence on success); the body follows.
#include <string>

namespace vm::service {

struct Answer {
    bool ok = false;
    std::string head;    // ASCII word, ignored by clients
    std::string status;  // CP932
    std::string body;    // CP932, sent unchanged after the first line
    std::string reason;  // UTF-8, for the log when refused; never sent

    std::string render() const;
};

// `sentence` (CP932) follows "OK(PGM)" in the status text.
Answer Accept(std::string head, const std::string& sentence, std::string body = {});
// A refusal: the status text is `sentence` (CP932), without "OK(PGM)". `reason`
// (UTF-8) goes to the log; by default the sentence itself.
Answer Refuse(std::string head, const std::string& sentence, std::string reason = {});

}  // namespace vm::service
