#include "Images.h"

#include <QString>

#include "core/Record.h"
#include "store/MasterTable.h"

namespace vm {
namespace {

// One picture from the program's resources at 100% and 200% scale (the
// "@2x" file, which QIcon looks for by itself only on a screen scaled
// already at start), in one mode of the icon.
void AddPicture(QIcon& icon, const QString& name, int size, QIcon::Mode mode) {
    icon.addFile(QStringLiteral(":/images/%1.png").arg(name), QSize(size, size), mode);
    icon.addFile(QStringLiteral(":/images/%1@2x.png").arg(name), QSize(2 * size, 2 * size), mode);
}

// A tree picture with its own form for the selected state.
QIcon TreeIcon(const QString& name) {
    QIcon icon;
    AddPicture(icon, name, 16, QIcon::Normal);
    AddPicture(icon, name + QStringLiteral("-selected"), 16, QIcon::Selected);
    return icon;
}

}  // namespace

QIcon TreeNodeIcon(int node) {
    static const char* const names[kFolderCount] = {"root",  "inbox",     "read",    "sent",
                                                    "draft", "important", "deleted", "outbox"};
    if (node < kRoot || node >= kFolderCount) return {};
    return TreeIcon(QStringLiteral("tree-") + QLatin1String(names[node]));
}

QIcon ArchiveNodeIcon() {
    return TreeIcon(QStringLiteral("tree-archive"));
}

QIcon ToolBarIcon(ToolImage which) {
    const char* name = "";
    switch (which) {
        case ToolImage::New:
            name = "new";
            break;
        case ToolImage::Reply:
            name = "reply";
            break;
        case ToolImage::ReplyAll:
            name = "replyall";
            break;
        case ToolImage::Forward:
            name = "forward";
            break;
        case ToolImage::Delete:
            name = "delete";
            break;
        case ToolImage::Fetch:
            name = "fetch";
            break;
        case ToolImage::Claim:
            name = "claim";
            break;
        case ToolImage::Archive:
            name = "archive";
            break;
    }
    QIcon icon;
    AddPicture(icon, QStringLiteral("tool-") + QLatin1String(name), 24, QIcon::Normal);
    return icon;
}

QIcon AppIcon() {
    // The PNG sizes the installation puts in hicolor: no SVG image plugin needed.
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/appicon/%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace vm
