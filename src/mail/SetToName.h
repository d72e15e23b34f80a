#pragma once
// Merging two comma-separated address lists (CP932), as the viewer's 送信先
// and a reply to all show them.
#include <string>

namespace vm {

// "％" becomes "%" and "、" becomes "," in both lists; the entries of
// first + "," + second are kept in the order of the user's locale; entries
// equal but for case (a plain case fold: kana and width still differ) are
// one, and the first of them is kept. Empty entries give nothing; spaces are kept as they are.
void SetToName(const std::string& first, const std::string& second, std::string& merged);

}  // namespace vm
