#pragma once
// Quoting a message body for a reply.
#include <string>

namespace vm {

// Puts `mark` in front of every line of `text` (lines end in CR LF; the text
// after the last CR LF, even an empty one, is the last line) and joins them
// with CR LF. An empty text gives the mark alone.
void ConvInyou(const std::string& text, const std::string& mark, std::string& quoted);

}  // namespace vm
