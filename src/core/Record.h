#pragma once
// The message record: 25 byte-string slots (CP932), slots 1..23 named.
#include <array>
#include <string>
#include <vector>

namespace vm {

using TArMastData = std::array<std::string, 25>;
using TArMast = std::vector<TArMastData>;

namespace slot {
constexpr int RecNo = 1;
constexpr int ToName = 2;
constexpr int Title = 3;
constexpr int Honbun = 4;
constexpr int FromDate = 5;
constexpr int ToNo = 6;
constexpr int FromName = 7;
constexpr int Spare8 = 8;
constexpr int Kakuninbi = 9;
constexpr int Soushinbi = 10;
constexpr int FromSite = 11;
constexpr int FromHost = 12;
constexpr int Folder = 13;
constexpr int FromUser = 14;
constexpr int ToList = 15;
constexpr int ToUser = 16;
constexpr int Kankei = 17;
constexpr int Shubetsu = 18;
constexpr int Dynamic = 19;
constexpr int Tenpu = 20;
constexpr int CC = 21;
constexpr int BCC = 22;
constexpr int ReplyTo = 23;
constexpr int First = 1;
constexpr int Last = 23;
}  // namespace slot

// The folders in table order (Texts::folderNames) and the nodes of the folder
// tree: node 0 is the root and shows every folder but 削除済み.
enum FolderId : int { kRoot, kInbox, kRead, kSent, kDraft, kImportant, kDeleted, kFolderCount };
// Records per folder, indexed by FolderId.
using FolderCounts = std::array<int, kFolderCount>;

}  // namespace vm
