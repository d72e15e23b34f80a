#pragma once
// The attachments of one received message as they are on the disk: each name
// the record carries and the file in ATTACH that holds it, found as the
// attachment window finds it (through the AttachIndex, whatever local name
// the download gave it). Forwarding and exporting take the files from here.
#include <string>
#include <vector>

#include "core/Record.h"

namespace vm {

struct ReceivedFile {
    std::string name;  // CP932, as in the record's Tenpu
    std::string path;  // UTF-8; empty when the file was never downloaded (or is gone)
};

// One entry per name of the record's Tenpu, in its order; none when it has
// no attachments. `startDir`: the folder ATTACH lies under (UTF-8).
std::vector<ReceivedFile> ReceivedFiles(const std::string& startDir, RecordView rec);

}  // namespace vm
