#pragma once
// Where received attachments live on disk and under which names.
#include <string>

namespace vm {

// The ATTACH folder under the start folder (UTF-8 path).
std::string AttachFolder(const std::string& startDir);

// A free path in `folder` for a downloaded file called `name` (both UTF-8):
// the name itself when it already carries "_" and the current year; else the
// name stamped "_yyyymmddhhnnss" before its extension; else "_1" ... "_1000";
// and when even those exist, a random suffix. Never the path of an existing
// file. The base is the name up to its first dot, the extension from its last.
std::string GetUniqName(const std::string& folder, const std::string& name);

}  // namespace vm
