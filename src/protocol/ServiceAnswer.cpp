#include "ServiceAnswer.h"

#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {

bool GetResult(const std::string& answer, std::string& body, std::string& status) {
    return GetResult(std::string(answer), body, status);
}

bool GetResult(std::string&& answer, std::string& body, std::string& status) {
    std::string firstLine;
    // Cut in place: the rest of the answer becomes the body where it lies.
    GetToken("\r\n", answer, firstLine);
    std::string head;
    GetToken("\t", firstLine, head);
    status = std::move(firstLine);
    body = std::move(answer);
    return status.find(texts().okPgm) != std::string::npos;
}

std::string TextAfterOkPgm(const std::string& status) {
    const std::string& ok = texts().okPgm;
    const size_t at = status.find(ok);
    return at == std::string::npos ? status : status.substr(at + ok.size());
}

}  // namespace vm
