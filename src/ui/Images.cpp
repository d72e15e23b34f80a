#include "Images.h"

#include <QApplication>
#include <QStyle>

#include "core/Record.h"

namespace vm {
namespace {

QIcon Std(QStyle::StandardPixmap p) {
    return QApplication::style()->standardIcon(p);
}

QIcon Pair(QStyle::StandardPixmap normal, QStyle::StandardPixmap selected) {
    QIcon icon;
    const QSize size(16, 16);
    icon.addPixmap(Std(normal).pixmap(size), QIcon::Normal);
    icon.addPixmap(Std(selected).pixmap(size), QIcon::Selected);
    return icon;
}

}  // namespace

QIcon TreeNodeIcon(int node) {
    switch (node) {
        case kRoot:
            return Pair(QStyle::SP_DriveNetIcon, QStyle::SP_DriveNetIcon);
        case kInbox:
            return Pair(QStyle::SP_DirIcon, QStyle::SP_DirOpenIcon);
        case kRead:
            return Pair(QStyle::SP_DialogApplyButton, QStyle::SP_DialogYesButton);
        case kSent:
            return Pair(QStyle::SP_ArrowForward, QStyle::SP_MediaSeekForward);
        case kDraft:
            return Pair(QStyle::SP_FileIcon, QStyle::SP_FileDialogDetailedView);
        case kImportant:
            return Pair(QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxWarning);
        case kDeleted:
            return Pair(QStyle::SP_TrashIcon, QStyle::SP_TrashIcon);
        default:
            return {};
    }
}

QIcon ToolBarIcon(ToolImage which) {
    switch (which) {
        case ToolImage::New:
            return Std(QStyle::SP_FileDialogNewFolder);
        case ToolImage::Reply:
            return Std(QStyle::SP_ArrowBack);
        case ToolImage::ReplyAll:
            return Std(QStyle::SP_MediaSeekBackward);
        case ToolImage::Delete:
            return Std(QStyle::SP_TrashIcon);
        case ToolImage::Fetch:
            return Std(QStyle::SP_BrowserReload);
        case ToolImage::Claim:
            return Std(QStyle::SP_MessageBoxWarning);
    }
    return {};
}

QIcon AppIcon() {
    // The PNG sizes the installation puts in hicolor: no SVG image plugin needed.
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/appicon/%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace vm
