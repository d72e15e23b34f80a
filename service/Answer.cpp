/*
 * Accept and Refuse fill an Answer, and render joins its head, status and body into the reply
 * text, leaving out ok and reason.
 */
#include "Answer.h"

#include "core/Cp932.h"

namespace vm::service {

std::string Answer::render() const {
    return head + "\t" + status + "\r\n" + body;
}

Answer Accept(std::string head, const std::string& sentence, std::string body) {
    Answer a;
    a.ok = true;
    a.head = std::move(head);
    a.status = "OK(PGM)" + sentence;
    a.body = std::move(body);
    return a;
}

Answer Refuse(std::string head, const std::string& sentence, std::string reason) {
    Answer a;
    a.head = std::move(head);
    a.status = sentence;
    // The sentence is CP932 but the reason is UTF-8, so the default has to be converted.
    a.reason = reason.empty() ? Cp932ToUtf8(sentence) : std::move(reason);
    return a;
}

}  // namespace vm::service
