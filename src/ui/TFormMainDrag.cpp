// Dragging messages from the list onto a folder of the tree moves them as the
// folder-move menu items do (ChangeFolder: 受信箱 makes a message unread
// again), and dropping them on 削除済み deletes them as 削除 does. 草稿, the
// root and the folder the list shows take no drop. The drag carries the
// record rows (MessageListModel::mimeData); the drop acts on those still
// listed.
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>

#include "TFormMain.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "store/MasterTable.h"

namespace vm {
namespace {

// Takes the drag events of the tree's viewport: the tree's own handling
// would refuse data it does not know.
class FolderDropTarget : public QObject {
  public:
    using Accepts = std::function<bool(const QPoint&, const QMimeData*)>;
    using Drop = std::function<void(const QPoint&, const QMimeData*)>;
    FolderDropTarget(QWidget* viewport, Accepts accepts, Drop drop)
        : QObject(viewport), accepts_(std::move(accepts)), drop_(std::move(drop)) {
        viewport->setAcceptDrops(true);
        viewport->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* d = static_cast<QDragMoveEvent*>(e);
                // Entering is accepted for our data, so the moves over the
                // nodes are each asked about.
                const bool ok = e->type() == QEvent::DragEnter
                                    ? !MessageListModel::DraggedRecords(d->mimeData()).empty()
                                    : accepts_(d->position().toPoint(), d->mimeData());
                d->setDropAction(Qt::MoveAction);
                d->setAccepted(ok);
                return true;
            }
            case QEvent::Drop: {
                auto* d = static_cast<QDropEvent*>(e);
                const bool ok = accepts_(d->position().toPoint(), d->mimeData());
                if (ok) {
                    d->setDropAction(Qt::MoveAction);
                    d->accept();
                    drop_(d->position().toPoint(), d->mimeData());
                } else {
                    d->ignore();
                }
                return true;
            }
            default:
                return false;
        }
    }

  private:
    Accepts accepts_;
    Drop drop_;
};

}  // namespace

void TFormMain::connectDragHandlers() {
    LViewData->setDragEnabled(true);
    LViewData->setDragDropMode(QAbstractItemView::DragOnly);
    LViewData->setDefaultDropAction(Qt::MoveAction);
    new FolderDropTarget(
        TreeV->viewport(),
        [this](const QPoint& at, const QMimeData* data) {
            return folderTakesDrop(treeNodeAt(at)) &&
                   !MessageListModel::DraggedRecords(data).empty();
        },
        [this](const QPoint& at, const QMimeData* data) {
            dropOnFolder(treeNodeAt(at), MessageListModel::DraggedRecords(data));
        });
}

int TFormMain::treeNodeAt(const QPoint& viewportPos) const {
    const QTreeWidgetItem* item = TreeV->itemAt(viewportPos);
    if (!item) return -1;
    const QTreeWidgetItem* root = TreeV->topLevelItem(0);
    if (item == root) return kRoot;
    const int child = root ? root->indexOfChild(const_cast<QTreeWidgetItem*>(item)) : -1;
    return child < 0 ? -1 : child + kInbox;
}

bool TFormMain::folderTakesDrop(int node) const {
    // The root is no folder, a received message is no draft, and the folder
    // shown holds the rows already (削除済み onto itself would delete for good).
    // 送信待ち takes only messages the compose window queued: a dropped one
    // would go out to its addressees at the next fetch.
    return node > kRoot && node < kFolderCount && node != kDraft && node != kOutbox &&
           node != selectedTreeNode();
}

void TFormMain::dropOnFolder(int node, const std::vector<int>& records) {
    WriteLog("DropOnFolder");
    if (!folderTakesDrop(node)) return;
    // Archived records go back into the table; none is deleted from a year.
    if (archiveShown()) {
        if (node != kDeleted) moveBackFromArchive(texts().folderNames[node], records);
        return;
    }
    // The dragged records the list still shows.
    std::vector<int> listed;
    for (int record : records)
        if (listModel_->listRowOf(record) >= 0) listed.push_back(record);
    if (listed.empty()) return;
    if (node == kDeleted) {
        // As 削除 does, on exactly the dragged rows.
        QItemSelectionModel* sel = LViewData->selectionModel();
        sel->clearSelection();
        for (int record : listed)
            sel->select(listModel_->index(listModel_->listRowOf(record), 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        BtSakujoClick();
        return;
    }
    listModel_->removeRecords(store_.ChangeFolder(texts().folderNames[node], listed));
    store_.CountKensuu();
}

}  // namespace vm
