// The folder tree, the message list (filling, sorting, deleting and moving
// its rows, as the store sees it) and the counts list.
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

#include "TFormMainArchive.h"
#include "core/Record.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "mail/QtCp932.h"
#include "protocol/FetchOperations.h"
#include "store/MasterTable.h"

namespace vm {

namespace {

QTreeWidgetItem* Node(QTreeWidget* tree, int node) {
    QTreeWidgetItem* root = tree->topLevelItem(0);
    if (!root) return nullptr;
    return node == kRoot ? root : root->child(node - kInbox);
}

}  // namespace

void TFormMain::selectTreeNode(int node) {
    QTreeWidgetItem* item = Node(TreeV, node);
    if (!item) return;
    TreeV->clearSelection();
    TreeV->setCurrentItem(item);
    item->setSelected(true);
}

int TFormMain::selectedTreeNode() const {
    for (int n = kRoot; n < kFolderCount; ++n) {
        const QTreeWidgetItem* item = Node(TreeV, n);
        if (item && item->isSelected()) return n;
    }
    return kRoot;
}

bool TFormMain::treeNodeSelected(int node) const {
    const QTreeWidgetItem* item = Node(TreeV, node);
    return item && item->isSelected();
}

void TFormMain::TreeVClick() {
    // The folder summary, not an empty bar: what the user looks at now is
    // another folder, and the counts say what it and the others hold.
    SetDisplay();
    ShowListMessages();
}

void TFormMain::ShowListMessages() {
    WriteLog(".ShowListMessages ");
    if (showArchiveList()) return;
    const int node = selectedTreeNode();
    std::string folder;
    if (node != kRoot) {
        // The folder is the caption up to its first "(", as in 受信箱(未読).
        std::string caption = ToCp932(Node(TreeV, node)->text(0));
        GetToken("(", caption, folder);
    }
    MessageListHyouji(node, folder);
    // The commands stay on for a message the viewer still shows in the list.
    EnableButtons(shownRecord_ >= 0 && currentRow_ >= 0);
}

void TFormMain::MessageListHyouji(int node, const std::string& folder) {
    char head[64];
    std::snprintf(head, sizeof head, "MessageListHyouji %d ", node);
    WriteLog(head + folder);
    // A pending body edit stays: it remembers its record, not its list row.
    listModel_->setRecordRows(MessageListModel::RowsFor(store_, node, folder));
}

int TFormMain::firstSelectedListRow() const {
    int first = -1;
    for (const QItemSelectionRange& r : LViewData->selectionModel()->selection())
        if (first < 0 || r.top() < first) first = r.top();
    return first;
}

void TFormMain::LViewDataKeyUp(int key) {
    if (key == Qt::Key_Delete)
        BtSakujoClick();
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        LViewDataDblClick();
    else
        LViewDataClick();
}

bool TFormMain::confirmDeleteForGood() {
    // Only deleting from 削除済み empties records for good; moving there can
    // be undone and is not asked about.
    const std::vector<int> records = selectedRecords();
    if (std::none_of(records.begin(), records.end(),
                     [this](int record) { return store_.folderOf(record) == kDeleted; }))
        return true;
    QMessageBox box(
        QMessageBox::Warning, windowTitle(),
        QStringLiteral("選択したメッセージを完全に削除しますか？\n元に戻すことはできません。"),
        QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ConfirmDeleteForGood"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TFormMain::BtSakujoClick() {
    // Archived records are deleted in no year: moved back first.
    if (archiveShown()) return;
    const int i = firstSelectedListRow();
    std::string msg;
    if (!confirmDeleteForGood()) return;
    // Read again after the question: the list may have changed meanwhile.
    const std::vector<int> deleted = store_.SakujoMessage(selectedRecords(), msg);
    if (deleted.empty()) return;
    listModel_->removeRecords(deleted);
    // The deleted messages left the list, and the viewer with them; one
    // deleted for good is shown no more even while a changed body would keep
    // it in view (followShownRecord): there is no record left to store into.
    if (shownRecord_ >= 0 && shownRecord_ < store_.MasterCount() && store_.isErased(shownRecord_))
        showNothing();
    // The next row is selected, for the keyboard, but not shown: showing it
    // would stamp an unread message as read and confirm it to its sender
    // though the user only deleted the one before.
    if (i >= 0 && i < listModel_->rowCount()) {
        const QModelIndex at = listModel_->index(i, 0);
        LViewData->selectionModel()->setCurrentIndex(
            at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    store_.CountKensuu();
    setStatusText(msg);
}

void TFormMain::PMenuJushinClick(int tag, const std::string& caption) {
    if (currentRow_ < 0) return;
    std::string folder;
    if (tag == kInbox) {
        folder = texts().folderNames[kInbox];
    } else {
        std::string rest = caption;
        GetToken("(", rest, folder);
    }
    if (archiveShown()) return moveBackFromArchive(folder);
    listModel_->removeRecords(store_.ChangeFolder(folder, {listModel_->recordRow(currentRow_)}));
    store_.CountKensuu();
}

void TFormMain::LViewDataColumnClick(int column) {
    if (column == sortColumn_) sortFlag_ = !sortFlag_;
    sortColumn_ = column;
    listModel_->sortByColumn(sortColumn_, sortFlag_);
}

void TFormMain::ListVClick() {
    const QList<QTreeWidgetItem*> picked = ListV->selectedItems();
    if (picked.isEmpty()) return;
    if (picked.first() == ListV->topLevelItem(kFolderCount - kInbox)) {
        // The archive's row: its node, as a click there shows it.
        TreeV->clearSelection();
        TreeV->setCurrentItem(archiveParts_->node);
        archiveParts_->node->setSelected(true);
        return TreeVClick();
    }
    selectTreeNode(ListV->indexOfTopLevelItem(picked.first()) + kInbox);
    TreeVClick();
}

bool TFormMain::listRowSelected(int listRow) const {
    return LViewData->selectionModel()->isRowSelected(listRow, {});
}

std::vector<int> TFormMain::selectedRecords() const {
    std::vector<int> records;
    for (int lr = 0; lr < listModel_->rowCount(); ++lr)
        if (listRowSelected(lr)) records.push_back(listModel_->recordRow(lr));
    return records;
}

bool TFormMain::GetSelectedIndex(int& row) const {
    row = 0;
    if (shownRecord_ < 0 || shownRecord_ >= store_.MasterCount()) return false;
    row = shownRecord_;
    return true;
}

void TFormMain::masterLoaded(const std::string& msg) {
    // The table is loaded once, at the start, which selects 受信箱 and draws
    // the list right after: drawing every record for the root first would be
    // thrown away before it is seen. Loaded anew (to make room), the rows
    // are numbered anew: the list and the viewer keep none of the old ones.
    showNothing();
    listModel_->setRecordRows({});
    selectTreeNode(kRoot);
    setStatusText(msg);
}

void TFormMain::changeNotJournalled(const std::string& msg) {
    setStatusText(msg);
}

void TFormMain::countsChanged(const FolderCounts& counts) {
    // A summary in the status bar says what the folders hold now, also
    // when a message shown moved to 既読 or one was deleted or moved.
    const std::string summary = TrimBytes(FolderSummary(counts));
    if (!shownSummary_.empty() && summary != shownSummary_) {
        std::string status = ToCp932(statusText());
        const size_t at = status.find(shownSummary_);
        if (at != std::string::npos) {
            status.replace(at, shownSummary_.size(), summary);
            setStatusText(status);
        }
    }
    shownSummary_ = summary;
    // The captions stay; a node holding unread messages is bold and says how
    // many in its tooltip. Each node gets the whole of the tree's font, bold
    // or not: an item without a font of its own reads back the application's
    // font, and a weight set on that depends on being merged with the tree's
    // again wherever the node is drawn.
    const QFont treeFont = TreeV->font();
    const FolderCounts unread = store_.CountUnread();
    int unreadShown = 0;  // under the root: every folder but 削除済み
    for (int n = kInbox; n < kFolderCount; ++n)
        if (n != kDeleted) unreadShown += unread[n];
    for (int n = kRoot; n < kFolderCount; ++n) {
        QTreeWidgetItem* item = Node(TreeV, n);
        if (!item) continue;
        const int count = n == kRoot ? unreadShown : unread[n];
        QFont f = treeFont;
        f.setBold(count > 0);
        item->setFont(0, f);
        item->setToolTip(0, count > 0 ? QStringLiteral("未読 : %1 件").arg(count) : QString());
    }
    ListV->clear();
    for (int n = kInbox; n < kFolderCount; ++n) {
        auto* item = new QTreeWidgetItem(ListV);
        item->setText(0, FromCp932(texts().folderNames[n]));
        item->setText(1, FromCp932(FormatCount(texts().kensuu, counts[n])));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (archive()) {
        auto* item =
            new QTreeWidgetItem(ListV, {QStringLiteral("アーカイブ"), archiveParts_->countText()});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
}

}  // namespace vm
