/*
 * Copies the text into `quoted` one line per pass, each behind the mark.
 */
#include "ConvInyou.h"

#include "core/Log.h"

namespace vm {

void ConvInyou(const std::string& text, const std::string& mark, std::string& quoted) {
    WriteLog(".ConvInyou str:" + text + " inyou:" + mark);
    quoted.clear();
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        quoted += mark;
        // "a\r\n" with mark ">" gives ">a\r\n>": the second pass starts at the end and appends
        // nothing.
        if (end == std::string::npos) {
            quoted.append(text, start, std::string::npos);
            return;
        }
        quoted.append(text, start, end - start);
        quoted += "\r\n";
        start = end + 2;
    }
}

}  // namespace vm
