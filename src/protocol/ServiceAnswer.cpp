/*
 * Cuts an answer into status text and body, and strips the OK mark from a status.
 */
#include "ServiceAnswer.h"

#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {

bool GetResult(const std::string& answer, std::string& body, std::string& status) {
    std::string rest = answer;
    std::string firstLine;
    GetToken("\r\n", rest, firstLine);
    std::string head;
    // For "0", a tab and "OK(PGM)x", the "0" goes to head and firstLine keeps "OK(PGM)x".
    GetToken("\t", firstLine, head);
    status = firstLine;
    body = rest;
    return status.find(texts().okPgm) != std::string::npos;
}

std::string TextAfterOkPgm(const std::string& status) {
    const std::string& ok = texts().okPgm;
    const size_t at = status.find(ok);
    return at == std::string::npos ? status : status.substr(at + ok.size());
}

}  // namespace vm
