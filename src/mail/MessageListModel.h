#pragma once
// The rows of the message list: each list row names a record of the master
// table by its row number. Cells are made from the record when first shown
// and kept until the rows are replaced, so a long list stays fast.
#include <QAbstractTableModel>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ListColumn.h"
#include "core/TextSearch.h"
#include "store/MasterTable.h"

namespace vm {

class MasterStore;

class MessageListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumns = kColFolder + 1;
    // Captions and design widths of the columns, in column order.
    static const std::array<const char*, kColumns>& Captions();
    static const std::array<int, kColumns>& DesignWidths();

    explicit MessageListModel(const MasterStore& store, QObject* parent = nullptr);

    // Where the rows' records are read: none (the table), or a function that
    // gives the record an id names (the archive's years, whose ids are their
    // own). Set before the rows; the list searches no source (the archive
    // hands in the rows its own search found).
    using RecordSource = std::function<RecordView(int record)>;
    void setSource(RecordSource source) { source_ = std::move(source); }
    bool hasSource() const { return bool(source_); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the cell's text; FontRole: the unread font for the rows of
    // unread received messages (IsUnreadReceived), nothing for the others.
    QVariant data(const QModelIndex& index, int role) const override;
    // The font of unread rows (a QFont the windows make; empty: none), so
    // this floor needs no GUI module.
    void setUnreadFont(QVariant font) { unreadFont_ = std::move(font); }
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Rows are dragged (onto a folder of the tree) as the record rows they
    // show, in list order, under this type: the list may change before the
    // drop, the records stay.
    static constexpr const char* kRecordsMime = "application/x-velmora-records";
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    // The record rows a drag carries; none for data of another kind.
    static std::vector<int> DraggedRecords(const QMimeData* data);

    // Replaces the list; the search text stays and applies to the new rows.
    void setRecordRows(std::vector<int> rows);
    // Shows only the rows whose sender, subject or body holds `cp932` as the
    // user reads it (see TextSearch); an empty text shows every row, and
    // `holdable` false (the text has a character CP932 cannot hold, so no
    // record holds it) none. Hidden
    // rows keep their place: a sort orders them too, so emptying the text
    // brings back the whole list in the order it would have. Rows that stay
    // shown stay selected; hidden rows are never selected.
    void setSearchText(const std::string& cp932, bool holdable = true);
    const std::string& searchText() const { return searchText_; }
    // Every row of the list, shown or hidden, in list order.
    const std::vector<int>& allRecordRows() const { return all_; }
    // The rows a tree node (a FolderId) shows, in table order: for kRoot every
    // record not in 削除済み, for the others every record whose Folder is
    // `folder`.
    static std::vector<int> RowsFor(const MasterStore& store, int node, const std::string& folder);
    // Puts the rows, shown and hidden, in the order of one column, as a click
    // on its header does (see ListOrder.h). Selected rows stay selected.
    void sortByColumn(int column, bool sortFlag);
    // The shown rows: list row i shows record recordRows()[i].
    const std::vector<int>& recordRows() const { return rows_; }
    // The record a list row shows, or -1 for a row the list does not have:
    // the windows hand the store records, never list rows.
    int recordRow(int listRow) const {
        return listRow >= 0 && listRow < rowCount() ? rows_[size_t(listRow)] : -1;
    }
    // The list row showing `record`, or -1 when none does.
    int listRowOf(int record) const;
    void removeListRow(int listRow);
    // Takes the rows of `records` out of the list, shown or hidden (the
    // store moved them out of the folder shown).
    void removeRecords(const std::vector<int>& records);

    // The cell as the program holds it (CP932). The Index cell is the record's
    // row number in decimal.
    std::string cell(int listRow, int column) const;
    // Forgets the kept cells of one row, so they are made again from the record.
    void refreshRow(int listRow);

  private:
    using Cells = std::array<std::string, kColumns>;
    const Cells& cells(int listRow) const;
    // The cells made so far, each moved to the list row `newRow(row)` gives
    // (dropped where it gives -1).
    template <typename NewRow>
    void moveCells(NewRow newRow);
    // The cell as shown: the kept one, else made from the record. `scratch`
    // holds a cell that the record does not hold as it is.
    std::string_view cellView(int listRow, int column, std::string& scratch) const;
    std::string_view recordCell(int record, int column, std::string& scratch) const;
    // For each of `records`, whether the search text lets it show.
    std::vector<std::uint8_t> shownBySearch(const std::vector<int>& records) const;
    // Moves the kept cells and the persistent indexes of the shown rows to
    // `rows` (a new choice and order of the rows of all_), inside a layout
    // change; a row no longer shown loses its cells and its selection.
    void showRows(std::vector<int> rows, const std::vector<int>& to,
                  QAbstractItemModel::LayoutChangeHint hint);

    RecordView recordAt(int record) const;

    const MasterStore& store_;
    RecordSource source_;
    QVariant unreadFont_;
    // Every row of the list in list order; rows_ is the part of it shown.
    std::vector<int> all_;
    std::vector<int> rows_;
    std::string searchText_;
    bool searchHoldable_ = true;
    TextSearch search_{std::string_view()};
    // By list row, made when a row is first asked for; most rows of a long
    // list never are, so a change of the rows moves only the few made.
    mutable std::unordered_map<int, Cells> cells_;
};

}  // namespace vm
