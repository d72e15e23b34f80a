#include "ReceivedFiles.h"

#include "AttachIndex.h"
#include "LocalNames.h"
#include "core/Dbcs.h"
#include "core/TextRoutines.h"

namespace vm {

std::vector<ReceivedFile> ReceivedFiles(const std::string& startDir, RecordView rec) {
    std::vector<ReceivedFile> files;
    std::string names = UnescapeField(rec[slot::Tenpu]);
    if (names.empty()) return files;
    const AttachIndex index(AttachFolder(startDir));
    const std::string toUser(rec[slot::ToUser]), toNo(rec[slot::ToNo]);
    while (!names.empty()) {
        ReceivedFile f;
        GetToken(",", names, f.name);
        if (f.name.empty()) continue;
        // Only a name with a name part: one from the service never leads out of ATTACH.
        if (!AttachmentNamePart(f.name).empty()) f.path = index.find(toUser, toNo, f.name);
        files.push_back(std::move(f));
    }
    return files;
}

}  // namespace vm
