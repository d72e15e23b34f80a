/*
 * Maps list rows to master table records through two parallel vectors: rows_ holds record numbers
 * and cells_ the CP932 cells made from them, null until a row is first asked for. Display requests
 * go from data through cells to cellView, which prefers a kept cell over the record. Replacing,
 * removing and sorting change both vectors together, since one list row indexes both. A cell
 * changed by setCell lives only in the cache, so sorting carries it along and refreshRow drops it.
 */
#include "MessageListModel.h"

#include <algorithm>

#include "ListOrder.h"
#include "QtCp932.h"
#include "core/JString.h"
#include "core/Record.h"
#include "core/Texts.h"
#include "store/MasterStore.h"

namespace vm {

namespace {

// The record slot each column shows; 本文 and Index are made, not held.
constexpr std::array<int, MessageListModel::kColumns> kSlots = {
    slot::FromName,  slot::Title,    slot::FromDate,
    slot::Kakuninbi, slot::Honbun,   slot::ToName,
    slot::Kankei,    slot::Shubetsu, -1,
    slot::Folder};

}  // namespace

const std::array<const char*, MessageListModel::kColumns>& MessageListModel::Captions() {
    static const std::array<const char*, kColumns> c = {
        "送信者", "表題", "送信日", "確認日", "本文", "送信先", "関係", "種別", "Index", "Folder"};
    return c;
}

const std::array<int, MessageListModel::kColumns>& MessageListModel::DesignWidths() {
    static const std::array<int, kColumns> w = {80, 100, 100, 100, 100, 40, 50, 50, 1, 40};
    return w;
}

// The store is held by reference and not owned, so it has to outlive the model's last cell or sort
// request.
MessageListModel::MessageListModel(const MasterStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

// Makes a whole row of cells on first use. A list row out of range throws from at().
const MessageListModel::Cells& MessageListModel::cells(int listRow) const {
    auto& kept = cells_.at(listRow);
    if (!kept) {
        auto made = std::make_unique<Cells>();
        for (int c = 0; c < kColumns; ++c) {
            std::string scratch;
            // Equal data pointers mean the cell was built in scratch and can be moved out;
            // otherwise the view points into the record and must be copied.
            std::string_view v = cellView(listRow, c, scratch);
            (*made)[c] = v.data() == scratch.data() ? std::move(scratch) : std::string(v);
        }
        // Stored only once complete: cellView looks here first, so an earlier assignment would
        // make it return the still empty cells.
        kept = std::move(made);
    }
    return *kept;
}

// The view points into the kept cells, the record or `scratch`, so it lasts only as long as that
// source does. The caller must pass a valid list row.
std::string_view MessageListModel::cellView(int listRow, int column, std::string& scratch) const {
    if (const auto& kept = cells_[listRow]) return (*kept)[column];
    const int row = rows_[listRow];
    if (column == kColIndex) return scratch = std::to_string(row);
    const TArMastData& r = store_.at(row);
    if (column == kColBody) return scratch = jCopy(r[slot::Honbun], 1, 10);
    return r[kSlots[column]];
}

std::vector<int> MessageListModel::RowsFor(const MasterStore& store, int node,
                                           const std::string& folder) {
    const std::string& deleted = texts().folderNames[kDeleted];
    std::vector<int> rows;
    rows.reserve(store.MasterCount());
    for (int r = 0; r < store.MasterCount(); ++r) {
        const std::string& f = store.at(r)[slot::Folder];
        // `folder` plays no part for kRoot, where just the deleted folder's records are left out.
        if (node != kRoot ? f == folder : f != deleted) rows.push_back(r);
    }
    return rows;
}

void MessageListModel::sortByColumn(int column, bool sortFlag) {
    if (column < 0 || column >= kColumns) return;
    const int n = rowCount();
    // Keys are made once; cells the record does not hold as they are live in
    // `made` meanwhile (reserved, so the views into it stay valid).
    std::vector<std::string> made;
    if (column == kColIndex || column == kColBody) made.reserve(n);
    struct Keyed {
        ListSortKey key;
        int from;
    };
    std::vector<Keyed> keyed(n);
    for (int i = 0; i < n; ++i) {
        std::string scratch;
        std::string_view v = cellView(i, column, scratch);
        // `scratch` dies with this pass, and moving a short string changes its address, so the
        // view is taken again from the element in `made`.
        if (v.data() == scratch.data()) v = made.emplace_back(std::move(scratch));
        keyed[i] = {MakeListSortKey(v, column), i};
    }
    // Rows with equal cells keep their present order, so an earlier sort by another column
    // survives within them.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        return ListSortsBefore(a.key, b.key, column, sortFlag);
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> rows(n);
    std::vector<std::unique_ptr<Cells>> cells(n);
    // Inverse of the sort: `to` gives the new row of an old one. If the keys come from old rows 2,
    // 0, 1, then rows_ 5, 7, 9 becomes 9, 5, 7 and `to` is 1, 2, 0, so an index on old row 0 moves
    // to row 1.
    std::vector<int> to(n);
    for (int i = 0; i < n; ++i) {
        const int from = keyed[i].from;
        rows[i] = rows_[from];
        cells[i] = std::move(cells_[from]);
        to[from] = i;
    }
    rows_ = std::move(rows);
    cells_ = std::move(cells);
    // Read after layoutAboutToBeChanged, because a selection model may create its persistent
    // indexes in answer to that signal.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& i : persistent) moved.append(index(to[i.row()], i.column()));
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
    QString text = FromCp932(cells(index.row())[index.column()]);
    // A cell is one line: the line breaks a body's first characters may hold
    // show as blanks, not as boxes.
    for (QChar& c : text)
        if (c.unicode() < 0x20) c = QLatin1Char(' ');
    return text;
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
    // One null entry for each row keeps cells_ as long as rows_; the cells follow on demand.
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

// A bad row or column throws std::out_of_range here, whereas setCell and refreshRow ignore one.
std::string MessageListModel::cell(int listRow, int column) const {
    return cells(listRow).at(column);
}

void MessageListModel::setCell(int listRow, int column, const std::string& cp932) {
    if (listRow < 0 || listRow >= rowCount() || column < 0 || column >= kColumns) return;
    // Called for its side effect: it fills the row's cache entry, which may still be null and is
    // written through next.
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
