#pragma once
// The pictures of the folder tree and the tool bar and the program's icon:
// the program's own drawings (src/ui/images, rendered to PNG at 100% and 200%
// scale by scripts/render-icons.sh), so they do not change with the theme.
#include <QIcon>

namespace vm {

// Icon of a folder-tree node (a FolderId), with its own picture for the
// selected state.
QIcon TreeNodeIcon(int node);
// The アーカイブ node's and its years' picture.
QIcon ArchiveNodeIcon();

// The program's own icon (the one the menu entry shows), for its windows.
QIcon AppIcon();

enum class ToolImage { New, Reply, ReplyAll, Forward, Delete, Fetch, Claim, Archive };
QIcon ToolBarIcon(ToolImage which);

}  // namespace vm
