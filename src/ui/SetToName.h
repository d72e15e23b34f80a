#pragma once
// Merging two comma-separated address lists (CP932), as the viewer's 送信先
// and a reply to all show them.
#include <string>

namespace vm {

// "％" becomes "%" and "、" becomes "," in both lists; the entries of
// first + "," + second are kept in the order of the user's locale, compared
// without regard to case; of entries equal but for case the first one is
// kept. Empty entries give nothing; spaces are kept as they are.
void SetToName(const std::string& first, const std::string& second, std::string& merged);

}  // namespace vm
