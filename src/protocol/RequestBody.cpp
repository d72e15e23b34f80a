/*
 * Turns field lines into a form-encoded body and opens the files of a multipart one.
 * EncodeFormBody cuts its lines with SplitFieldLine, which the multipart path uses as well, so
 * both kinds of body agree on where a name ends. No state is kept between calls.
 */
#include "RequestBody.h"

#include <sys/stat.h>

#include "core/Cp932.h"
#include "core/TextRoutines.h"

namespace vm {

std::string EncodeFormValue(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    // The unsigned type keeps `c >> 4` within 0 to 15 for CP932 lead bytes: 0x8E gives "%8E". A
    // signed char could index before kHex.
    for (unsigned char c : value) {
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

void SplitFieldLine(const std::string& line, std::string& name, std::string& value) {
    value = line;
    GetToken("=", value, name);
}

std::string EncodeFormBody(const std::vector<std::string>& lines) {
    std::string body;
    std::string name;
    std::string value;
    for (const std::string& line : lines) {
        SplitFieldLine(line, name, value);
        if (!body.empty()) body += '&';
        body += name;
        body += '=';
        body += EncodeFormValue(value);
    }
    return body;
}

std::string WireFileName(const std::string& localPath) {
    return Utf8ToCp932(localPath);
}

std::FILE* OpenAttachment(const std::string& localPath, long long& size) {
    std::FILE* f = std::fopen(localPath.c_str(), "rb");
    if (!f) return nullptr;
    struct stat st {};
    // Checks the open handle, not the path, so the file tested is the file returned. The caller
    // must close it.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    size = static_cast<long long>(st.st_size);
    return f;
}

}  // namespace vm
