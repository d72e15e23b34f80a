/*
 * Shows records as the rows of a Qt table. Two lists of record numbers carry it: all_ is the open
 * list in its sort order, and rows_ is the part of it the search text lets through, in the same
 * order. Sorting and searching walk both lists in one pass and so depend on that shared order.
 * Both end in showRows, which swaps rows_ and carries kept cells and persistent indexes to their
 * new places. Cell texts are made when a row is first asked for and kept in cells_ by list row, so
 * whatever moves rows must move or drop them too.
 */
#include "MessageListModel.h"

#include <QMimeData>
#include <algorithm>
#include <set>
#include <stdexcept>

#include "ListOrder.h"
#include "core/JString.h"
#include "core/Record.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "store/MasterStore.h"
#include "store/Outbox.h"

namespace vm {

namespace {

// The record slot each column shows; 本文 and Index are made, not held.
constexpr std::array<int, MessageListModel::kColumns> kSlots = {
    slot::FromName,  slot::Title,    slot::FromDate,
    slot::Kakuninbi, slot::Honbun,   slot::ToName,
    slot::Kankei,    slot::Shubetsu, -1,
    slot::Folder};

}  // namespace

// Stands in ListColumn order, as kSlots and DesignWidths do: one column number indexes all three,
// so a new column goes in at the same place in each.
const std::array<const char*, MessageListModel::kColumns>& MessageListModel::Captions() {
    static const std::array<const char*, kColumns> c = {"送信者", "表題",      "送信日", "確認日",
                                                        "本文",   "送信先",    "関係",   "種別",
                                                        "Index",  "フォルダー"};
    return c;
}

const std::array<int, MessageListModel::kColumns>& MessageListModel::DesignWidths() {
    static const std::array<int, kColumns> w = {80, 100, 100, 100, 100, 40, 50, 50, 1, 40};
    return w;
}

MessageListModel::MessageListModel(const MasterStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

// A valid parent means a cell, and cells of a table have no children, hence 0.
int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

// Makes a row's whole set of cells on the first request and keeps it. The reference holds while
// other rows are added to the map, but not past a sort, search, refresh, removal or reset that
// moves or drops the entry.
const MessageListModel::Cells& MessageListModel::cells(int listRow) const {
    if (listRow < 0 || listRow >= rowCount()) throw std::out_of_range("MessageListModel: row");
    if (const auto kept = cells_.find(listRow); kept != cells_.end()) return kept->second;
    Cells made;
    for (int c = 0; c < kColumns; ++c) {
        std::string scratch;
        std::string_view v = recordCell(rows_[listRow], c, scratch);
        // A view that starts at scratch's own buffer was made there and can be moved out; any
        // other points at text held elsewhere and must be copied.
        made[c] = v.data() == scratch.data() ? std::move(scratch) : std::string(v);
    }
    return cells_.emplace(listRow, std::move(made)).first->second;
}

// newRow gives the new list row for an old one, or a negative number to drop its cells.
template <typename NewRow>
void MessageListModel::moveCells(NewRow newRow) {
    // Few rows hold cells: only those are moved.
    std::unordered_map<int, Cells> cells;
    cells.reserve(cells_.size());
    for (auto& [row, kept] : cells_)
        if (const int to = newRow(row); to >= 0) cells.emplace(to, std::move(kept));
    cells_ = std::move(cells);
}

// Reads a cell without keeping it, so sorting a long list does not fill cells_. The caller checks
// listRow, and the view is good only as long as scratch and the kept cells stay untouched.
std::string_view MessageListModel::cellView(int listRow, int column, std::string& scratch) const {
    if (const auto kept = cells_.find(listRow); kept != cells_.end()) return kept->second[column];
    return recordCell(rows_[listRow], column, scratch);
}

std::string_view MessageListModel::recordCell(int record, int column, std::string& scratch) const {
    // Answered before the record is fetched: this column's entry in kSlots is -1 and must not
    // reach the lookup below.
    if (column == kColIndex) return scratch = std::to_string(record);
    const RecordView r = recordAt(record);
    if (column == kColBody) return scratch = jCopy(std::string(r[slot::Honbun]), 1, 10);
    if (column == kColConfirmed) return ConfirmationText(r);
    return r[kSlots[column]];
}

// With source_ set, record numbers count that source's rows and not the store's.
RecordView MessageListModel::recordAt(int record) const {
    return source_ ? source_(record) : store_.at(record);
}

// Gives record numbers in ascending order, the order of the table. The root node lists everything
// outside the deleted folder; another node lists its own folder, by name where FolderIdOf gives a
// negative id.
std::vector<int> MessageListModel::RowsFor(const MasterStore& store, int node,
                                           const std::string& folder) {
    std::vector<int> rows;
    rows.reserve(store.MasterCount());
    // The folder's id, when it has one, is compared instead of its name.
    const int id = node != kRoot ? FolderIdOf(folder) : -1;
    for (int r = 0; r < store.MasterCount(); ++r) {
        const int f = store.folderOf(r);
        const bool listed = node == kRoot ? f != kDeleted
                            : id >= 0     ? f == id
                                          : store.at(r)[slot::Folder] == folder;
        // Erased records still have a row in the table, so they are left out here when the deleted
        // folder is listed.
        if (listed && !(f == kDeleted && store.isErased(r))) rows.push_back(r);
    }
    return rows;
}

// Sorts hidden rows along with shown ones, so a later change of the search text brings them back
// in their sorted places. The sort is stable: rows with equal keys keep the order an earlier sort
// gave them.
void MessageListModel::sortByColumn(int column, bool sortFlag) {
    if (column < 0 || column >= kColumns) return;
    const int n = int(all_.size());
    // Keys are made once; cells the record does not hold as they are live in
    // `made` meanwhile (reserved, so the views into it stay valid). A shown
    // row is sorted by its cell as shown, a hidden one by its record.
    std::vector<std::string> made;
    // These are the two columns recordCell builds in scratch. Another such column must be added
    // here, since growth of `made` would move short strings and leave the keys' views dangling.
    if (column == kColIndex || column == kColBody) made.reserve(n);
    struct Keyed {
        ListSortKey key;
        int record;
        int listRow;  // -1: hidden
    };
    std::vector<Keyed> keyed(n);
    for (int a = 0, shown = 0; a < n; ++a) {
        // With all_ = {4, 7, 9} and rows_ = {4, 9}, record 4 gets list row 0, 7 is hidden and gets
        // -1, and 9 gets list row 1.
        const bool isShown = shown < rowCount() && rows_[shown] == all_[a];
        std::string scratch;
        std::string_view v =
            isShown ? cellView(shown, column, scratch) : recordCell(all_[a], column, scratch);
        // scratch ends with this pass of the loop, while the key's view is read until the sort is
        // done.
        if (v.data() == scratch.data()) v = made.emplace_back(std::move(scratch));
        keyed[a] = {MakeListSortKey(v, column), all_[a], isShown ? shown++ : -1};
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        return ListSortsBefore(a.key, b.key, column, sortFlag);
    });

    std::vector<int> rows;
    rows.reserve(rows_.size());
    // `to` maps old list rows to new ones. If the example above sorts to 9, 7, 4, the new rows are
    // {9, 4} and `to` is {1, 0}.
    std::vector<int> to(rows_.size(), -1);
    for (int a = 0; a < n; ++a) {
        all_[a] = keyed[a].record;
        if (keyed[a].listRow < 0) continue;
        to[keyed[a].listRow] = int(rows.size());
        rows.push_back(keyed[a].record);
    }
    showRows(std::move(rows), to, QAbstractItemModel::VerticalSortHint);
}

// Returns one flag per record, in the order given. A search text marked as not holdable shows
// nothing at all.
std::vector<std::uint8_t> MessageListModel::shownBySearch(const std::vector<int>& records) const {
    if (!searchHoldable_) return std::vector<std::uint8_t>(records.size(), 0);
    // The archive's rows are those its own search found.
    if (source_) return std::vector<std::uint8_t>(records.size(), 1);
    return store_.FoundInRows(search_, records);
}

void MessageListModel::setSearchText(const std::string& cp932, bool holdable) {
    // The same text again does no new search, so records changed meanwhile are not looked at anew
    // by this call.
    if (cp932 == searchText_ && holdable == searchHoldable_) return;
    searchText_ = cp932;
    searchHoldable_ = holdable;
    search_ = TextSearch(cp932);
    const std::vector<std::uint8_t> found = shownBySearch(all_);
    std::vector<int> rows(all_.size());
    std::vector<int> to(rows_.size(), -1);
    // Held in locals: the writes below could reach the members as far as the
    // compiler knows, which would read them again at every row.
    const int* const all = all_.data();
    const int* const was = rows_.data();
    const size_t wasCount = rows_.size();
    size_t count = 0;
    // With all_ = {4, 7, 9}, rows_ = {4, 9} and 7 and 9 found, `to` becomes {-1, 1} and the new
    // rows {7, 9}.
    for (size_t a = 0, shown = 0; a < all_.size(); ++a) {
        const int record = all[a];
        const bool wasShown = shown < wasCount && was[shown] == record;
        if (found[a]) {
            if (wasShown) to[shown] = int(count);
            rows[count++] = record;
        }
        // Steps on even when the row is no longer found; otherwise the old rows after it would
        // never be matched.
        if (wasShown) ++shown;
    }
    rows.resize(count);
    showRows(std::move(rows), to, QAbstractItemModel::NoLayoutChangeHint);
}

// Reports a layout change and not a reset, so selection and current item can follow their records;
// a row whose entry in `to` is -1 loses its indexes.
void MessageListModel::showRows(std::vector<int> rows, const std::vector<int>& to,
                                QAbstractItemModel::LayoutChangeHint hint) {
    emit layoutAboutToBeChanged({}, hint);
    moveCells([&](int row) { return size_t(row) < to.size() ? to[size_t(row)] : -1; });
    // Must come before the index() calls below, which check a row against the current rowCount().
    rows_ = std::move(rows);
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& i : persistent) {
        const int row = i.row() < int(to.size()) ? to[i.row()] : -1;
        moved.append(row < 0 ? QModelIndex() : index(row, i.column()));
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, hint);
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The font is worked out from the record at each request and not kept, unlike the cell texts.
    if (role == Qt::FontRole)
        return IsUnreadReceived(recordAt(rows_[index.row()])) ? unreadFont_ : QVariant();
    if (role != Qt::DisplayRole) return {};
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

// Replaces the whole list; the order given becomes the sort order, and the search text in force
// still applies. Kept cells go, since the same list row now means another record.
void MessageListModel::setRecordRows(std::vector<int> rows) {
    beginResetModel();
    all_ = std::move(rows);
    rows_.clear();
    if (searchHoldable_ && search_.empty()) {
        rows_ = all_;  // no search text: every row shows, nothing to look at
    } else {
        rows_.reserve(all_.size());
        const std::vector<std::uint8_t> found = shownBySearch(all_);
        for (size_t a = 0; a < all_.size(); ++a)
            if (found[a]) rows_.push_back(all_[a]);
    }
    cells_.clear();
    endResetModel();
}

// Takes the record out of both lists, so a later search does not bring it back. Kept cells below
// move up by one: removing row 2 turns row 3 into row 2.
void MessageListModel::removeListRow(int listRow) {
    if (listRow < 0 || listRow >= rowCount()) return;
    beginRemoveRows({}, listRow, listRow);
    const auto inAll = std::find(all_.begin(), all_.end(), rows_[listRow]);
    if (inAll != all_.end()) all_.erase(inAll);
    rows_.erase(rows_.begin() + listRow);
    moveCells([listRow](int row) { return row < listRow ? row : row > listRow ? row - 1 : -1; });
    endRemoveRows();
}

// Gives -1 for a record that is hidden by the search as well as for one not in the list.
int MessageListModel::listRowOf(int record) const {
    const auto at = std::find(rows_.begin(), rows_.end(), record);
    return at == rows_.end() ? -1 : int(at - rows_.begin());
}

// The records may come in any order and more than once; the sorted copy is there for the binary
// search.
void MessageListModel::removeRecords(const std::vector<int>& records) {
    std::vector<int> sorted = records;
    std::sort(sorted.begin(), sorted.end());
    auto taken = [&sorted](int record) {
        return std::binary_search(sorted.begin(), sorted.end(), record);
    };
    // From the bottom, so the rows still to look at keep their numbers.
    for (int lr = rowCount() - 1; lr >= 0; --lr)
        if (taken(rows_[size_t(lr)])) removeListRow(lr);
    // What is left to remove is hidden, so no view needs to be told.
    std::erase_if(all_, taken);
}

// Gives the CP932 text as kept, without the blanks data() puts in for control characters. A row or
// column out of range throws.
std::string MessageListModel::cell(int listRow, int column) const {
    return cells(listRow).at(column);
}

// Without dropping the kept cells, data() would go on giving the old text. The row is neither
// searched nor sorted again, so it stays where it is.
void MessageListModel::refreshRow(int listRow) {
    if (listRow < 0 || listRow >= rowCount()) return;
    cells_.erase(listRow);
    emit dataChanged(index(listRow, 0), index(listRow, kColumns - 1));
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid()) f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList MessageListModel::mimeTypes() const {
    return {QString::fromLatin1(kRecordsMime)};
}

// Writes record numbers, not list rows, so the data still holds after the list is sorted. With
// rows_ = {4, 9, 12} and rows 0 and 2 picked, the text is "4,12".
QMimeData* MessageListModel::mimeData(const QModelIndexList& indexes) const {
    // One entry per row, whichever of its cells were picked.
    std::set<int> listRows;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.row() < int(rows_.size())) listRows.insert(i.row());
    QByteArray text;
    for (int lr : listRows) {
        if (!text.isEmpty()) text += ',';
        text += QByteArray::number(rows_[lr]);
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kRecordsMime), text);
    return data;
}

// Reads back what mimeData() writes. No data or another format gives an empty list, and pieces
// that are not numbers or are negative are passed over: "4,x,12" gives 4 and 12.
std::vector<int> MessageListModel::DraggedRecords(const QMimeData* data) {
    std::vector<int> records;
    if (!data || !data->hasFormat(QString::fromLatin1(kRecordsMime))) return records;
    for (const QByteArray& piece : data->data(QString::fromLatin1(kRecordsMime)).split(',')) {
        bool ok = false;
        const int row = piece.toInt(&ok);
        if (ok && row >= 0) records.push_back(row);
    }
    return records;
}

}  // namespace vm
