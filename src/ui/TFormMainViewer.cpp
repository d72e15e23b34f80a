// The viewer: showing a list row's record, the first-display stamp, the
// editing of a stored body, and the wiring of the reading handlers.
#include <QEvent>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <set>

#include "KeyWatch.h"
#include "TFormMain.h"
#include "TFormMainArchive.h"
#include "attach/TFormTenpu.h"
#include "core/Record.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "mail/QtCp932.h"
#include "mail/SetToName.h"
#include "mail/ShownBody.h"
#include "store/MasterTable.h"
#include "store/Outbox.h"

namespace vm {

namespace {

// The editor's text (LF line breaks) as a stored body (CP932, CR LF); the
// other way is ShownBody.
std::string BodyFromEditor(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return ToCp932(text);
}

bool IsModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
    }
}

// The keys a list was pressed with. Its key-up handler acts on a released
// key only when the list also had the key's press: the release of a menu
// accelerator, of a key pressed in a menu or another widget, or of a
// modifier alone reaches the focused list too, and must not show the
// selected message again over what the menu just put in the viewer.
class PressedKeys {
  public:
    // The key released now, once per press in this widget; 0 for any other
    // event (auto-repeat releases do not count).
    int released(QEvent* e) {
        switch (e->type()) {
            case QEvent::KeyPress: {
                const auto* k = static_cast<QKeyEvent*>(e);
                if (!k->isAutoRepeat() && !IsModifierKey(k->key())) keys_.insert(k->key());
                return 0;
            }
            case QEvent::KeyRelease: {
                const auto* k = static_cast<QKeyEvent*>(e);
                if (k->isAutoRepeat() || keys_.erase(k->key()) == 0) return 0;
                return k->key();
            }
            case QEvent::FocusOut:
                // A key still down goes up elsewhere.
                keys_.clear();
                return 0;
            default:
                return 0;
        }
    }

  private:
    std::set<int> keys_;
};

bool MovesFocus(QEvent* e) {
    const auto* k = static_cast<QKeyEvent*>(e);
    return (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
           !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

}  // namespace

void TFormMain::connectReadingHandlers() {
    connect(LViewData, &QTreeView::clicked, this, [this] { LViewDataClick(); });
    connect(LViewData->header(), &QHeaderView::sectionClicked, this,
            &TFormMain::LViewDataColumnClick);
    new KeyWatch(LViewData, [this, keys = PressedKeys()](QEvent* e) mutable {
        if (int key = keys.released(e)) LViewDataKeyUp(key);
    });
    connect(BtSakujo, &QToolButton::clicked, this, &TFormMain::BtSakujoClick);
    connect(PMenuFolder->findChild<QAction*>(QStringLiteral("N3")), &QAction::triggered, this,
            &TFormMain::BtSakujoClick);
    for (int tag = 1; tag <= 5; ++tag) {
        QAction* a = PMenuFolder->findChild<QAction*>(QStringLiteral("PMenuJushin%1").arg(tag));
        connect(a, &QAction::triggered, this,
                [this, a] { PMenuJushinClick(a->data().toInt(), ToCp932(a->text())); });
    }
    connect(ListV, &QTreeWidget::itemClicked, this, [this] { ListVClick(); });
    new KeyWatch(ListV, [this, keys = PressedKeys()](QEvent* e) mutable {
        if (keys.released(e)) ListVClick();
    });
    new KeyWatch(MemoHonbun, [this](QEvent* e) {
        // Text typed through an input method arrives without key presses;
        // Tab only moves the focus on.
        const bool typed = (e->type() == QEvent::KeyPress && !MovesFocus(e)) ||
                           (e->type() == QEvent::InputMethod &&
                            !static_cast<QInputMethodEvent*>(e)->commitString().isEmpty());
        if (typed) MemoRichKeyDown();
    });
    connect(U1, &QAction::triggered, this, &TFormMain::U1Click);
    connect(BtTenpu, &QPushButton::clicked, this, &TFormMain::BtTenpuClick);
    // A redraw clears the list's selection: the shown record's row is
    // selected again. A sort keeps it; removed rows leave the others' as
    // they are (a deletion is still reading which rows are selected).
    connect(listModel_, &QAbstractItemModel::modelReset, this, [this] {
        followShownRecord();
        if (shownRecord_ >= 0) reselectShownRow();
    });
    connect(listModel_, &QAbstractItemModel::layoutChanged, this, [this] { followShownRecord(); });
    connect(listModel_, &QAbstractItemModel::rowsRemoved, this, [this] { followShownRecord(); });
}

void TFormMain::followShownRecord() {
    currentRow_ = shownRecord_ < 0 ? -1 : listModel_->listRowOf(shownRecord_);
    if (currentRow_ >= 0 || shownRecord_ < 0) return;
    // Typed text is never thrown away by a redraw: it stays in view with its
    // record (stored by 変更, or asked about when another row is shown),
    // but with no row in the list the commands have nothing to act on.
    if (bodyChangePending()) {
        EnableButtons(false);
        return;
    }
    showNothing();
}

void TFormMain::showNothing() {
    ClearViewer();
    MemoHonbun->clear();
    bodyCut_ = false;
    MemoHonbun->setReadOnly(false);
    MemoHonbun->setToolTip({});
    BtTenpu->setVisible(false);
    shownRecord_ = -1;
    currentRow_ = -1;
    endPendingEdit();
}

void TFormMain::LViewDataClick() {
    if (firstSelectedListRow() < 0) return;
    if (!settleBodyChange()) {
        // キャンセル: the changed body stays, and so does its row.
        reselectShownRow();
        return;
    }
    // The question waited on the user: the selection is read again.
    const int row = firstSelectedListRow();
    if (row < 0) return;
    currentRow_ = row;
    if (HyoujiMessage(row)) store_.CountKensuu();
    EnableButtons(true);
}

bool TFormMain::HyoujiMessage(int listRow, std::string* error) {
    static const std::string kError = jp("エラー(HyoujiMessage)");
    // Whatever was typed belongs to the message shown so far.
    endPendingEdit();
    try {
        const int row = listModel_->recordRow(listRow);
        if (row < 0 ||
            (archiveShown() ? !archiveParts_->holds(row) : row >= store_.MasterCount())) {
            if (error) *error = kError;
            return false;
        }
        {
            const RecordView rec = recordAt(row);
            LabelFromID->setText(FromCp932(rec[slot::FromName]));
            LabelTitle->setText(FromCp932(rec[slot::Title]));
            LabelFromDate->setText(FromCp932(rec[slot::FromDate]));
            LabelUptime->setText(FromCp932(ConfirmationText(rec)));
            LabelFolder->setText(FromCp932(rec[slot::Folder]));
            LabelCC->setText(FromCp932(rec[slot::CC]));
            LabelBcc->setText(FromCp932(rec[slot::BCC]));
            std::string toName;
            SetToName(std::string(rec[slot::ToName]), std::string(rec[slot::ToList]), toName);
            LabelToName->setText(FromCp932(toName));
            showBody(rec);
            // An archived body changes only by the moves.
            if (archiveShown()) MemoHonbun->setReadOnly(true);
        }
        shownRecord_ = row;

        // Only the root and the inbox node stamp a message as read; with no
        // node selected the list shows every folder, as under the root. The
        // confirmation to the sender is a job of its own. An archived message
        // is never stamped or confirmed.
        const bool asRoot = TreeV->selectedItems().isEmpty() || treeNodeSelected(kRoot);
        const bool stamped =
            !archiveShown() && (asRoot || treeNodeSelected(kInbox)) && store_.SetKakuninbi(row);
        const RecordView rec = recordAt(row);
        if (stamped) {
            // The viewer and the list row show the record as it is now, as
            // the counts do: read, and in 既読.
            LabelUptime->setText(FromCp932(rec[slot::Kakuninbi]));
            LabelFolder->setText(FromCp932(rec[slot::Folder]));
            listModel_->refreshRow(listRow);
        }

        BtTenpu->setVisible(false);
        // Also when some did not come: the window offers to download them again.
        if (!rec[slot::Tenpu].empty() && tenpu_ &&
            (tenpu_->ShowTenpu(tenpuRow(row)) || tenpu_->missingCount() > 0))
            BtTenpu->setVisible(true);
        return stamped;
    } catch (...) {
        if (error) *error = kError;
        return false;
    }
}

void TFormMain::ClearViewer() {
    for (QLabel* l : {LabelFromID, LabelTitle, LabelFromDate, LabelUptime, LabelToName, LabelFolder,
                      LabelCC, LabelBcc})
        l->clear();
    EnableButtons(false);
}

void TFormMain::EnableButtons(bool on) {
    for (QToolButton* b : {BtAll, BtHenshin, BtTensou, BtSakujo, BtClaim}) b->setEnabled(on);
    // Archived messages are replied to, sent again and forwarded, not
    // deleted or reported from the archive.
    if (archiveShown())
        for (QToolButton* b : {BtSakujo, BtClaim}) b->setEnabled(false);
}

void TFormMain::MemoRichKeyDown() {
    editRow_ = currentRow_;
    editRecord_ = shownRecord_;
}

void TFormMain::endPendingEdit() {
    editRow_ = -1;
    editRecord_ = -1;
}

void TFormMain::showBody(RecordView rec) {
    bool cut = false;
    MemoHonbun->setPlainText(ShownBody(rec[slot::Honbun], cut));
    // Lines cut for showing are not the stored ones: nothing to edit there.
    bodyCut_ = cut;
    MemoHonbun->setReadOnly(cut);
    MemoHonbun->setToolTip(
        cut ? QStringLiteral("長い行を区切って表示しています (この本文はここでは編集できません)")
            : QString());
}

bool TFormMain::bodyChangePending() const {
    if (bodyCut_) return false;
    if (editRecord_ < 0 || editRecord_ >= store_.MasterCount()) return false;
    // Keys that change nothing (cursor keys, a change typed and taken back)
    // leave nothing to ask about.
    bool cut = false;
    const QString stored = ShownBody(store_.at(editRecord_)[slot::Honbun], cut);
    return MemoHonbun->toPlainText() != stored;
}

bool TFormMain::settleBodyChange() {
    if (!bodyChangePending()) return true;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("表示中の本文が変更されています。変更を保存しますか？"),
                    QMessageBox::NoButton, this);
    QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("破棄"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    // Looked at again after the wait: a fetch may have grown the table, the
    // record stays where it was.
    if (box.clickedButton() == save) {
        U1Click();
        return true;
    }
    if (box.clickedButton() == discard) {
        const int record = editRecord_;
        endPendingEdit();
        if (record >= 0 && record < store_.MasterCount() && record == shownRecord_)
            showBody(store_.at(record));
        return true;
    }
    return false;
}

void TFormMain::reselectShownRow() {
    const int at = listModel_->listRowOf(shownRecord_);
    if (at < 0) return;
    LViewData->selectionModel()->setCurrentIndex(
        listModel_->index(at, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFormMain::U1Click() {
    static const std::string kDone = jp("本文変更完了");
    // A key pressed while the search hid the shown row leaves no list row
    // but still a record to store into.
    if (editRow_ == -1 && editRecord_ == -1) return;
    // The shown lines of a cut body are not the stored ones.
    if (bodyCut_) return;
    const int record = editRecord_;
    endPendingEdit();
    // The text is stored into the record it was typed for, wherever that
    // record's row is in the list now.
    if (record < 0 || record >= store_.MasterCount()) return;
    // The status bar says so when the journal could not take it.
    const bool journalled =
        store_.ChangeSlot(record, slot::Honbun, BodyFromEditor(MemoHonbun->toPlainText()));
    listModel_->refreshRow(listModel_->listRowOf(record));
    if (journalled) setStatusText(kDone);
}

void TFormMain::E1Click() {
    if (!bodyCut_) MemoHonbun->clear();
}

void TFormMain::BtTenpuClick() {
    if (tenpu_) tenpu_->showViewing();
}

}  // namespace vm
