#pragma once
// The main window's archive by year (TFormMainArchive*.cpp): the ArchiveStore
// made at the first show, the アーカイブ node of the tree with a child per
// year, its row in the 件数 list, the list and viewer over archived records,
// the search over the years, the moves in and out, and the 設定 tab's pass at
// start. Only the window's archive files include this.
#include <QString>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TFormMain.h"
#include "store/ArchiveStore.h"

class QCheckBox;
class QSpinBox;
class QTreeWidgetItem;

namespace vm {

struct TFormMain::ArchiveParts {
    // An archived record in the list and the viewer is named by an id of its
    // own, its year and its row there, never a row of the table (which
    // stays below kMaxRecords): year << 16 | row.
    static constexpr int kYearShift = 16;
    static constexpr int kFirstId = 1000 << kYearShift;
    static int Id(int year, int row) { return year << kYearShift | row; }
    static int YearOfId(int id) { return id >> kYearShift; }
    static int RowOfId(int id) { return id & ((1 << kYearShift) - 1); }
    static bool IsArchived(int id) { return id >= kFirstId; }

    explicit ArchiveParts(TFormMain& window) : w(window) {}

    // The year a tree node names: -1 the アーカイブ node (every year), 0 none
    // of the archive's nodes (the current node is a folder, or not selected).
    int treeYear() const;
    // The year's rows as ids (none for a year without a file).
    std::vector<int> yearIds(int year);
    // The record of an id, or an empty one when the year does not hold it.
    RecordView at(int id) const;
    bool holds(int id) const;
    // The year nodes made again from the years that have a file; the
    // selected one stays selected.
    void refreshYears();
    // A damaged year: a message box naming its file, once a run.
    void tellDamaged();
    // After a move: the viewer lets go of a record that left, the list, the
    // tree, the counts and the status bar show what is now.
    void afterMove(const std::string& msg);
    // The 件数 list's row for the archive ("%d 件" once every year is loaded,
    // else the number of years: the start reads no archive).
    QString countText() const;
    void buildSettings();
    void writeSettings();
    // The tool-bar button and the menu items (TFormMainArchiveMove.cpp).
    void buildCommands();
    // The record of a row of the store the attachment window reads.
    RecordView tenpuRecord(int row) const {
        return tenpuYear ? at(Id(tenpuYear, row)) : w.store_.at(row);
    }

    TFormMain& w;
    std::unique_ptr<ArchiveStore> store;
    QTreeWidgetItem* node = nullptr;
    QToolButton* button = nullptr;
    QCheckBox* atStart = nullptr;
    QSpinBox* months = nullptr;
    // What the list shows: 0 the table, -1 the search over every year, or a year.
    int shown = 0;
    std::set<int> toldDamaged;
    // The year whose store the attachment window reads (0: the table).
    int tenpuYear = 0;
    // What the pass at the limit did during a fetch, told when it ends.
    std::string fetchNote;
};

}  // namespace vm
