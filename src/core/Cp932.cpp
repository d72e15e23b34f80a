#include "Cp932.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "Dbcs.h"

namespace vm {
namespace {

// Length of the UTF-8 sequence starting with `b`, or 1 for a stray byte.
size_t Utf8SeqLen(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

// CP932 lead bytes take a trail byte; everything else is one byte.
size_t Cp932SeqLen(unsigned char b) {
    return IsLeadByte(b) ? 2 : 1;
}

// Converts with iconv, putting "?" in place of any input sequence the target
// cannot hold, so one bad character never loses the rest of the text.
std::string Convert(const char* to, const char* from, std::string_view in,
                    size_t (*seqLen)(unsigned char)) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    std::string out;
    out.reserve(in.size() * 2 + 8);
    char buf[1024];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated sequence): replace one character.
        size_t skip = std::min(srcLeft, seqLen(static_cast<unsigned char>(*src)));
        src += skip;
        srcLeft -= skip;
        out.push_back('?');
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
    return Convert("CP932", "UTF-8", utf8, Utf8SeqLen);
}

std::string Cp932ToUtf8(std::string_view cp932) {
    return Convert("UTF-8", "CP932", cp932, Cp932SeqLen);
}

bool IsCp932(std::string_view s) {
    bool ascii = true;
    for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return true;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    char buf[1024];
    char* src = const_cast<char*>(s.data());
    size_t srcLeft = s.size();
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) break;
        if (errno != E2BIG) {
            ok = false;  // EILSEQ, or EINVAL: the text ends inside a character
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

}  // namespace vm
