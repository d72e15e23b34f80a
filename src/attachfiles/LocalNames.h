#pragma once
// Where received attachments live on disk and under which names.
#include <string>

namespace vm {

// The UTF-8 file name a downloaded attachment is stored under, before
// GetUniqName makes it unique: the name part of `nameCp932`, with control
// bytes made "_"; "attachment" when the name part is empty, "." or "..". A
// name too long to get GetUniqName's suffix within the file system's 255 bytes
// is cut short before its extension, at a character's end.
std::string LocalAttachName(const std::string& nameCp932);

// The ATTACH folder under the start folder (UTF-8 path).
std::string AttachFolder(const std::string& startDir);

// A free path in `folder` for a downloaded file called `name` (both UTF-8):
// the name itself when it already carries "_" and the current year; else the
// name stamped "_yyyymmddhhnnss" before its extension; else "_1" ... "_1000";
// and when even those exist, a random suffix. Never the path of an existing
// file. The base is the name up to its first dot, the extension from its last.
std::string GetUniqName(const std::string& folder, const std::string& name);

// Whether `file` is a name GetUniqName makes from `name` when the name itself
// is taken or undated: the base, "_", then a stamp (14 digits) or a counter
// (1 to 4 digits), then the extension.
bool IsStampedName(const std::string& file, const std::string& name);

}  // namespace vm
