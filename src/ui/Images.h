#pragma once
// The pictures of the folder tree and the tool bar, drawn from the style's
// standard icons (no bitmap resources to ship).
#include <QIcon>

namespace vm {

// Icon of a folder-tree node (a FolderId), with its own picture for the
// selected state.
QIcon TreeNodeIcon(int node);

enum class ToolImage { New, Reply, ReplyAll, Delete, Fetch, Claim };
QIcon ToolBarIcon(ToolImage which);

}  // namespace vm
