#pragma once
// The rows of the message list: each list row names a record of the master
// table by its row number. Cells are made from the record when first shown
// and kept until the rows are replaced, so a long list stays fast.
#include <QAbstractTableModel>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ListColumn.h"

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

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Replaces the list.
    void setRecordRows(std::vector<int> rows);
    // The rows a tree node (a FolderId) shows, in table order: for kRoot every
    // record not in 削除済み, for the others every record whose Folder is
    // `folder`.
    static std::vector<int> RowsFor(const MasterStore& store, int node, const std::string& folder);
    // Puts the rows in the order of one column, as a click on its header does
    // (see ListOrder.h). Selected rows stay selected.
    void sortByColumn(int column, bool sortFlag);
    const std::vector<int>& recordRows() const { return rows_; }
    int recordRow(int listRow) const { return rows_.at(listRow); }
    void removeListRow(int listRow);

    // The cell as the program holds it (CP932). The Index cell is the record's
    // row number in decimal.
    std::string cell(int listRow, int column) const;
    // Replaces one shown cell (the stamp written into 確認日) without
    // touching the record.
    void setCell(int listRow, int column, const std::string& cp932);
    // Forgets the kept cells of one row, so they are made again from the record.
    void refreshRow(int listRow);

  private:
    using Cells = std::array<std::string, kColumns>;
    const Cells& cells(int listRow) const;
    // The cell as shown: the kept one, else made from the record. `scratch`
    // holds a cell that the record does not hold as it is.
    std::string_view cellView(int listRow, int column, std::string& scratch) const;

    const MasterStore& store_;
    std::vector<int> rows_;
    // Made when a row is first asked for; most rows of a long list never are.
    mutable std::vector<std::unique_ptr<Cells>> cells_;
};

}  // namespace vm
