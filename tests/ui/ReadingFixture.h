#pragma once
// A main window (not shown, so nothing is loaded or fetched) with records put
// straight into its table, the handlers a user reaches by clicking, and its
// trace recorded.
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "core/Record.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "store/MasterTable.h"
#include "support/RecordingLogSink.h"

namespace vmtest {

inline vm::TArMastData Rec(const std::string& fromName, vm::FolderId folder,
                           const std::string& fromDate,
                           const std::string& kakuninbi = vm::texts().midoku) {
    vm::TArMastData r;
    r.set(vm::slot::RecNo, "0001");
    r.set(vm::slot::FromName, fromName);
    r.set(vm::slot::Title, "title-" + fromName);
    r.set(vm::slot::Honbun, "body of " + fromName);
    r.set(vm::slot::FromDate, fromDate);
    r.set(vm::slot::Kakuninbi, kakuninbi);
    r.set(vm::slot::Folder, vm::texts().folderNames[folder]);
    // The service names the sender's host in what it delivers; the user's
    // own messages (送信箱, 草稿) carry none.
    if (folder != vm::kSent && folder != vm::kDraft) r.set(vm::slot::FromHost, "host.example");
    return r;
}

struct ReadingWindow {
    RecordingLogSink log;
    MainWindowFixture f;
    vm::TFormMain& w = f.open();
    std::vector<int> feedbacks;

    ReadingWindow() {
        w.store().setFeedbackSender([this](int row) {
            feedbacks.push_back(row);
            return std::string("FEEDBACK sent");
        });
    }

    // Whether the table took the record; the caller checks it.
    [[nodiscard]] bool add(const vm::TArMastData& r) { return w.store().AddMaster(r); }
    vm::RecordView record(int row) { return w.store().at(row); }

    QTreeView* list() { return f.child<QTreeView>("LViewData"); }
    vm::MessageListModel& model() { return w.listModel(); }
    QPlainTextEdit* memo() { return f.child<QPlainTextEdit>("MemoHonbun"); }
    QString label(const char* name) { return f.child<QLabel>(name)->text(); }

    // A click on a tree node.
    void node(vm::FolderId n) {
        w.selectTreeNode(n);
        w.TreeVClick();
    }
    void select(std::initializer_list<int> listRows) {
        auto* sel = list()->selectionModel();
        sel->clearSelection();
        for (int r : listRows)
            sel->select(model().index(r, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // A click on a list row.
    void show(int listRow) {
        select({listRow});
        w.LViewDataClick();
    }
    // The senders of the list rows, in list order.
    QStringList senders() {
        QStringList s;
        for (int i = 0; i < model().rowCount(); ++i)
            s << QString::fromStdString(model().cell(i, vm::kColFrom));
        return s;
    }
    // The "%d 件" text of a folder (kInbox..kDeleted) in the counts list.
    QString count(vm::FolderId folder) {
        QTreeWidgetItem* item = f.child<QTreeWidget>("ListV")->topLevelItem(folder - vm::kInbox);
        return item ? item->text(1) : QStringLiteral("(no row)");
    }
};

}  // namespace vmtest
