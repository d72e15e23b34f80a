// The archive by year in the main window: the store made at the first show,
// the アーカイブ node and its years, the list and viewer over archived
// records, the search over the years and the 設定 tab's pass at start.
#include "TFormMainArchive.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include "Images.h"
#include "attach/TFormTenpu.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/TextRoutines.h"
#include "core/TextSearch.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "mail/QtCp932.h"
#include "store/MasterTable.h"
#include "widgets/Named.h"
#include "widgets/SettingsNames.h"

namespace vm {

namespace {

// Used when the settings hold no month count yet; it has to lie inside the spin box's range of 1
// to 600.
constexpr int kDesignMonths = 24;

const std::string& ChooseText() {
    static const std::string s =
        jp("アーカイブ : 年を選ぶか、検索欄に入力してすべての年から探します");
    return s;
}

// An empty side brings no separator, so callers can join without checking first: "a" with an empty
// text stays "a", "a" with "b" gives "a | b".
std::string Joined(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " | " + b;
}

}  // namespace

int TFormMain::ArchiveParts::treeYear() const {
    const QTreeWidgetItem* cur = w.TreeV->currentItem();
    // In a Qt tree the current item can be unselected, so being current is not enough to count as
    // the user's choice.
    if (!node || !cur || !cur->isSelected()) return 0;
    if (cur == node) return -1;
    // The parent is checked before the data is read, so that a mail folder's item is never taken
    // for a year.
    return cur->parent() == node ? cur->data(0, Qt::UserRole).toInt() : 0;
}

std::vector<int> TFormMain::ArchiveParts::yearIds(int year) {
    std::vector<int> ids;
    std::string msg;
    const MasterStore* y = store->Year(year, msg);
    if (!y) return ids;
    // Erased rows are skipped but the others keep their numbers, since an id carries the row's
    // place in the year's store: 2023 and row 5 give 2023 * 65536 + 5 = 132579333.
    for (int row = 0; row < y->MasterCount(); ++row)
        if (!y->isErased(row)) ids.push_back(Id(year, row));
    return ids;
}

RecordView TFormMain::ArchiveParts::at(int id) const {
    // Static, so that a view referring to the empty record stays good after the return.
    static const TArMastData none;
    if (!holds(id)) return none;
    std::string msg;
    return store->Year(YearOfId(id), msg)->at(RowOfId(id));
}

bool TFormMain::ArchiveParts::holds(int id) const {
    if (!store || !IsArchived(id)) return false;
    std::string msg;
    // Listed years are loaded already: this loads nothing.
    const MasterStore* y = store->Year(YearOfId(id), msg);
    // The mask in RowOfId yields 0 to 65535, so only the upper bound needs a check.
    const int row = RowOfId(id);
    return y && row < y->MasterCount() && !y->isErased(row);
}

void TFormMain::ArchiveParts::refreshYears() {
    if (!node || !store) return;
    // Read before the children go, because treeYear looks at the current item. With -1 or 0 no
    // child matches below, and the アーカイブ node itself is not remade.
    const int selected = treeYear();
    // takeChildren only detaches the items and hands them to the caller, so each is deleted here.
    for (QTreeWidgetItem* child : node->takeChildren()) delete child;
    for (int year : store->Years()) {
        auto* item = new QTreeWidgetItem(node, {QString::number(year)});
        item->setIcon(0, ArchiveNodeIcon());
        item->setData(0, Qt::UserRole, year);
        if (year == selected) {
            w.TreeV->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    node->setExpanded(true);
}

void TFormMain::ArchiveParts::tellDamaged() {
    if (!store) return;
    for (int year : store->Years()) {
        // The year is noted before its box opens, so a call made while the box is up does not show
        // it twice. A sound year is not noted and can still be told if it turns out damaged later.
        if (!store->damaged(year) || !toldDamaged.insert(year).second) continue;
        QMessageBox box(
            QMessageBox::Warning, w.windowTitle(),
            QStringLiteral("アーカイブのファイルを読み込めません (壊れているか読めない"
                           "ファイルです)。\n%1\n\nこのファイルは書き換えずに残します。"
                           "読めた分は表示と検索に使い、この年への移動と戻しはしません。"
                           "ほかの年はそのまま使えます。")
                .arg(QString::fromStdString(store->yearPath(year))),
            QMessageBox::Ok, &w);
        box.setObjectName(QStringLiteral("ArchiveDamaged"));
        box.exec();
    }
}

QString TFormMain::ArchiveParts::countText() const {
    if (!store) return {};
    std::string msg;
    int records = 0;
    const std::vector<int> years = store->Years();
    // The first year not loaded ends the count and drops the sum so far: three years with one
    // unloaded give "3 年". With no years at all the result is a count of 0.
    for (int year : years) {
        // Years() names loaded years too; only a loaded one is counted.
        if (!store->loaded(year)) return QStringLiteral("%1 年").arg(years.size());
        const MasterStore* y = store->Year(year, msg);
        for (int row = 0; y && row < y->MasterCount(); ++row) records += !y->isErased(row);
    }
    return FromCp932(FormatCount(texts().kensuu, records));
}

void TFormMain::ArchiveParts::afterMove(const std::string& msg) {
    // The viewer lets go of a record that left its place.
    const int shown = w.shownRecord_;
    if (shown >= 0 &&
        !(IsArchived(shown) ? holds(shown)
                            : shown < w.store_.MasterCount() && !w.store_.isErased(shown)))
        w.showNothing();
    refreshYears();
    w.ShowListMessages();
    w.store_.CountKensuu();
    // Set after the list is shown again, since archiveSearch writes the status bar too and could
    // replace the move's message.
    w.setStatusText(msg);
    tellDamaged();
}

void TFormMain::ArchiveParts::buildSettings() {
    // On the 取得 tab under サイトに残す, the other choice about where
    // messages are kept: the 設定 tab has no room left in its design height.
    auto* page = w.CkNokosu->parentWidget();
    auto* layout = qobject_cast<QBoxLayout*>(page->layout());
    const int at = layout->indexOf(w.CkNokosu) + 1;
    layout->insertWidget(at, new QLabel(QStringLiteral("古いメッセージを起動時に"), page));
    auto* row = new QHBoxLayout;
    atStart = Named(new QCheckBox(QStringLiteral("アーカイブ"), page), "CkArchiveAtStart");
    months = Named(new QSpinBox(page), "EdArchiveMonths");
    // The range comes before setValue: a spin box starts with a maximum of 99, so a stored 120
    // would otherwise be cut to 99.
    months->setRange(1, 600);
    months->setSuffix(QStringLiteral(" か月前"));
    months->setToolTip(
        QStringLiteral("送信日がこれより前のメッセージを起動時にアーカイブへ移します"));
    row->addWidget(atStart);
    row->addWidget(months);
    row->addStretch(1);
    layout->insertLayout(at + 1, row);
    const SettingsKey key(w.settings_);
    atStart->setChecked(key.readBool(settings::kSetting, settings::kArchiveAtStart, false));
    months->setValue(key.readInt(settings::kSetting, settings::kArchiveMonths, kDesignMonths));
    // Connected only after both values are set, so reading the settings does not write them back.
    connect(atStart, &QCheckBox::toggled, &w, [this] { writeSettings(); });
    connect(months, &QSpinBox::valueChanged, &w, [this] { writeSettings(); });
}

void TFormMain::ArchiveParts::writeSettings() {
    SettingsKey key(w.settings_);
    key.writeBool(settings::kSetting, settings::kArchiveAtStart, atStart->isChecked());
    key.writeInt(settings::kSetting, settings::kArchiveMonths, months->value());
}

// --- TFormMain ---------------------------------------------------------------

void TFormMain::installArchive() {
    archiveParts_ = std::make_shared<ArchiveParts>(*this);
    ArchiveParts& a = *archiveParts_;
    // The item is appended at the top level and belongs to the tree. treeNodeAt takes top-level
    // item 0 as the folder root, so the root must be there already.
    a.node = new QTreeWidgetItem(TreeV, {QStringLiteral("アーカイブ")});
    a.node->setIcon(0, ArchiveNodeIcon());
    a.buildSettings();
    a.buildCommands();
}

// Null until openArchive has run.
ArchiveStore* TFormMain::archive() {
    return archiveParts_->store.get();
}

std::string TFormMain::openArchive() {
    ArchiveParts& a = *archiveParts_;
    // Later calls do nothing, so the start pass and the handler below are set up once.
    if (a.store) return {};
    a.store = std::make_unique<ArchiveStore>(store_, startDir_);
    std::string msg;
    // A failure does not stop the start: the message is logged, returned to the caller, and the
    // steps below still run.
    if (!a.store->Reconcile(msg)) WriteLog("Reconcile : " + msg);
    // The pass at the limit runs inside a fetch, before it adds anything;
    // the fetch's end tells what it did.
    store_.setMakeRoom([this](int incoming) {
        const ArchiveStore::MoveResult r = archiveParts_->store->MakeRoom(incoming);
        // The note waits for tellArchivedByFetch; a pass with nothing to tell leaves an earlier
        // note in place.
        if (r.moved > 0 || r.left() > 0) archiveParts_->fetchNote = r.msg;
    });
    if (a.atStart->isChecked()) {
        const ArchiveStore::MoveResult r = a.store->ArchiveOlderThan(a.months->value(), LocalNow());
        if (r.moved > 0 || r.left() > 0) msg = Joined(msg, r.msg);
    }
    // Made after the passes above, which can give a year its first file.
    a.refreshYears();
    a.tellDamaged();
    return msg;
}

void TFormMain::tellArchivedByFetch() {
    ArchiveParts& a = *archiveParts_;
    if (!a.store) return;
    if (!a.fetchNote.empty()) {
        // The pass's note goes before the text already in the status bar, so the fetch's own
        // result is kept.
        setStatusText(Joined(a.fetchNote, TrimBytes(ToCp932(statusText()))));
        // Cleared so that the next fetch does not tell the same pass again.
        a.fetchNote.clear();
        a.refreshYears();
        store_.CountKensuu();
    }
    // The duplicate check reads the years' keys, a damaged year's file too.
    a.tellDamaged();
}

bool TFormMain::archiveShown() const {
    return archiveParts_->shown != 0;
}

bool TFormMain::showArchiveList() {
    ArchiveParts& a = *archiveParts_;
    const int year = a.store ? a.treeYear() : 0;
    // アーカイブ acts on the table's messages.
    a.button->setEnabled(year == 0);
    if (year == 0) {
        if (a.shown != 0) {
            // The ids leave before the table's rows come.
            listModel_->setRecordRows({});
            listModel_->setSource({});
            a.shown = 0;
        }
        return false;
    }
    // Only the change from table to archive swaps the source; going from year to year keeps it,
    // since each id names its year. The table's rows leave first, as the new source would find no
    // record for them.
    if (a.shown == 0) {
        listModel_->setRecordRows({});
        listModel_->setSource([parts = archiveParts_.get()](int id) { return parts->at(id); });
    }
    // Set before the search runs, because archiveSearch reads it and leaves the list alone while
    // it is 0.
    a.shown = year;
    WriteLog(".ShowArchive " + std::to_string(year));
    // The search field's text, as the field hands it over.
    EdSearchChange();
    EnableButtons(shownRecord_ >= 0 && currentRow_ >= 0);
    return true;
}

bool TFormMain::archiveSearch(const std::string& cp932, bool holdable) {
    ArchiveParts& a = *archiveParts_;
    // False tells the caller that the table is listed and the search is not the archive's.
    if (a.shown == 0) return false;
    listModel_->setSearchText(cp932, holdable);
    std::vector<int> ids;
    std::string msg;
    // With a text, the year shown is searched, or 0 is passed as the year when shown is -1.
    // Without one, a year lists all its records and the アーカイブ node lists none.
    if (!cp932.empty()) {
        // A character CP932 cannot hold is in no record.
        if (holdable)
            for (const ArchiveStore::Found& f :
                 a.store->Search(TextSearch(cp932), std::max(a.shown, 0), msg))
                ids.push_back(ArchiveParts::Id(f.year, f.row));
    } else if (a.shown > 0) {
        ids = a.yearIds(a.shown);
    }
    // Taken before the ids are moved into the model.
    const int found = int(ids.size());
    listModel_->setRecordRows(std::move(ids));
    if (a.shown < 0 && cp932.empty())
        setStatusText(ChooseText());
    else if (!cp932.empty())
        setStatusText(FormatCount(jp("アーカイブの検索 : %d 件"), found));
    // Listing or searching may be the first read of a year's file, so damage can come to light
    // here.
    a.tellDamaged();
    return true;
}

bool TFormMain::GetShownRecord(int& record) const {
    record = shownRecord_;
    // A table row goes on to GetSelectedIndex, which sets record anew; an archived id stays in
    // record even when the result is false.
    if (ArchiveParts::IsArchived(record)) return archiveParts_->holds(record);
    return GetSelectedIndex(record);
}

RecordView TFormMain::recordAt(int record) const {
    return ArchiveParts::IsArchived(record) ? archiveParts_->at(record) : store_.at(record);
}

int TFormMain::tenpuRow(int record) {
    if (!tenpu_) return record;
    if (!ArchiveParts::IsArchived(record)) {
        // tenpuYear and the linked store change together, because tenpuRecord picks the store for
        // a row by tenpuYear.
        archiveParts_->tenpuYear = 0;
        tenpu_->link(store_, tenpuList_, startDir_);
        return record;
    }
    archiveParts_->tenpuYear = ArchiveParts::YearOfId(record);
    std::string msg;
    tenpu_->link(*archiveParts_->store->Year(ArchiveParts::YearOfId(record), msg), tenpuList_,
                 startDir_);
    // The attachment window counts rows within the store linked to it, so the year is cut off:
    // 132579333 becomes row 5.
    return ArchiveParts::RowOfId(record);
}

}  // namespace vm
