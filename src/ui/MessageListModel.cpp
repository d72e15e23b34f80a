#include "MessageListModel.h"

#include "core/Cp932.h"
#include "core/JString.h"
#include "core/Record.h"
#include "store/MasterStore.h"

namespace vm {

const std::array<const char*, MessageListModel::kColumns>& MessageListModel::Captions() {
    static const std::array<const char*, kColumns> c = {
        "送信者", "表題", "送信日", "確認日", "本文", "送信先", "関係", "種別", "Index", "Folder"};
    return c;
}

const std::array<int, MessageListModel::kColumns>& MessageListModel::DesignWidths() {
    static const std::array<int, kColumns> w = {80, 100, 100, 100, 100, 40, 50, 50, 1, 40};
    return w;
}

MessageListModel::MessageListModel(const MasterStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

const MessageListModel::Cells& MessageListModel::cells(int listRow) const {
    auto& kept = cells_.at(listRow);
    if (!kept) {
        const TArMastData& r = store_.at(rows_.at(listRow));
        kept = std::make_unique<Cells>(Cells{r[slot::FromName], r[slot::Title], r[slot::FromDate],
                                             r[slot::Kakuninbi], jCopy(r[slot::Honbun], 1, 10),
                                             r[slot::ToName], r[slot::Kankei], r[slot::Shubetsu],
                                             std::to_string(rows_.at(listRow)), r[slot::Folder]});
    }
    return *kept;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
    return QString::fromStdString(Cp932ToUtf8(cells(index.row())[index.column()]));
}

QVariant MessageListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return {};
    return QString::fromUtf8(Captions()[section]);
}

void MessageListModel::setRecordRows(std::vector<int> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    cells_.clear();
    cells_.resize(rows_.size());
    endResetModel();
}

void MessageListModel::removeListRow(int listRow) {
    if (listRow < 0 || listRow >= rowCount()) return;
    beginRemoveRows({}, listRow, listRow);
    rows_.erase(rows_.begin() + listRow);
    cells_.erase(cells_.begin() + listRow);
    endRemoveRows();
}

std::string MessageListModel::cell(int listRow, int column) const {
    return cells(listRow).at(column);
}

void MessageListModel::setCell(int listRow, int column, const std::string& cp932) {
    if (listRow < 0 || listRow >= rowCount() || column < 0 || column >= kColumns) return;
    cells(listRow);
    (*cells_[listRow])[column] = cp932;
    emit dataChanged(index(listRow, column), index(listRow, column));
}

void MessageListModel::refreshRow(int listRow) {
    if (listRow < 0 || listRow >= rowCount()) return;
    cells_[listRow].reset();
    emit dataChanged(index(listRow, 0), index(listRow, kColumns - 1));
}

}  // namespace vm
