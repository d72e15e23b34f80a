// The folder tree, the message list as the store sees it, the counts list and
// the viewer's empty state.
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>

#include "MessageListModel.h"
#include "TFormMain.h"
#include "core/Cp932.h"
#include "core/Record.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {

namespace {

QTreeWidgetItem* Node(QTreeWidget* tree, int node) {
    QTreeWidgetItem* root = tree->topLevelItem(0);
    if (!root) return nullptr;
    return node == 0 ? root : root->child(node - 1);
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
    for (int n = 0; n < 7; ++n) {
        const QTreeWidgetItem* item = Node(TreeV, n);
        if (item && item->isSelected()) return n;
    }
    return 0;
}

void TFormMain::TreeVClick() {
    setStatusText({});
    ShowListMessages();
}

void TFormMain::ShowListMessages() {
    WriteLog(".ShowListMessages ");
    const int node = selectedTreeNode();
    std::string folder;
    if (node > 0) {
        // The folder is the caption up to its first "(", as in 受信箱(未読).
        std::string caption = Utf8ToCp932(Node(TreeV, node)->text(0).toStdString());
        GetToken("(", caption, folder);
    }
    MessageListHyouji(node, folder);
    EnableButtons(false);
}

void TFormMain::MessageListHyouji(int node, const std::string& folder) {
    char head[64];
    std::snprintf(head, sizeof head, "MessageListHyouji %d ", node);
    WriteLog(head + folder);
    const std::string& deleted = texts().folderNames[6];
    std::vector<int> rows;
    for (int r = 0; r < store_.MasterCount(); ++r) {
        const std::string& f = store_.at(r)[slot::Folder];
        if (node != 0 ? f == folder : f != deleted) rows.push_back(r);
    }
    listModel_->setRecordRows(std::move(rows));
}

void TFormMain::ClearViewer() {
    for (QLabel* l : {LabelFromID, LabelTitle, LabelFromDate, LabelUptime, LabelToName, LabelFolder,
                      LabelCC, LabelBcc})
        l->clear();
    EnableButtons(false);
}

void TFormMain::EnableButtons(bool on) {
    for (QToolButton* b : {BtAll, BtHenshin, BtSakujo, BtClaim}) b->setEnabled(on);
}

int TFormMain::listRowCount() const {
    return listModel_->rowCount();
}

bool TFormMain::listRowSelected(int listRow) const {
    return LViewData->selectionModel()->isRowSelected(listRow, {});
}

std::string TFormMain::listIndexCell(int listRow) const {
    return listModel_->cell(listRow, MessageListModel::kIndexColumn);
}

void TFormMain::removeListRow(int listRow) {
    listModel_->removeListRow(listRow);
}

void TFormMain::setKakuninCell(int listRow, const std::string& stamp) {
    listModel_->setCell(listRow, 3, stamp);
}

void TFormMain::masterLoaded(const std::string& msg) {
    selectTreeNode(0);
    TreeVClick();
    setStatusText(msg);
}

void TFormMain::countsChanged(const std::array<int, 7>& counts) {
    ListV->clear();
    for (int n = 1; n < 7; ++n) {
        auto* item = new QTreeWidgetItem(ListV);
        item->setText(0, QString::fromStdString(Cp932ToUtf8(texts().folderNames[n])));
        item->setText(1,
                      QString::fromStdString(Cp932ToUtf8(FormatCount(texts().kensuu, counts[n]))));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
}

}  // namespace vm
