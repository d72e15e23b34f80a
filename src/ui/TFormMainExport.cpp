// エクスポート (ファイル menu): the selected messages, or every message of the
// folder shown, written as an mbox file (MboxWriter) another mail client can
// import, with the attachments that were downloaded. The status bar says how
// many went, and how many attachments could not (never downloaded).
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>
#include <QTreeWidget>

#include "TFormMainArchive.h"
#include "attachfiles/ReceivedFiles.h"
#include "core/Cp932.h"
#include "core/Dbcs.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"
#include "mail/MboxWriter.h"
#include "mail/MessageListModel.h"
#include "mail/QtCp932.h"
#include "store/MasterTable.h"
#include "widgets/Named.h"

namespace vm {

// Puts two export items at the top of the file menu and turns a click on either into one mbox
// file. The click handlers only pick the records and a suggested file name. exportRecords does the
// rest: it drops unusable rows, asks for a path through exportDialog_, adds the messages one by
// one and commits last. MenuFile is found by its object name and used at once, so buildMenus has
// to run first.
void TFormMain::buildExportMenu() {
    QMenu* file = menuBar()->findChild<QMenu*>(QStringLiteral("MenuFile"));
    // Taken before anything is inserted, so both items and the separator land above the old first
    // item, in the order they are inserted.
    QAction* first = file->actions().value(0);
    QAction* selected =
        Named(new QAction(QStringLiteral("選択したメッセージをエクスポート(&E)..."), file),
              "MenuExportSelected");
    QAction* folder = Named(new QAction(QStringLiteral("フォルダをエクスポート(&O)..."), file),
                            "MenuExportFolder");
    file->insertAction(first, selected);
    file->insertAction(first, folder);
    file->insertSeparator(first);
    connect(selected, &QAction::triggered, this, &TFormMain::MenuExportSelectedClick);
    connect(folder, &QAction::triggered, this, &TFormMain::MenuExportFolderClick);
    exportDialog_ = [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("エクスポート"), suggested,
                                            QStringLiteral("mbox (*.mbox);;すべてのファイル (*)"));
    };
}

void TFormMain::MenuExportSelectedClick() {
    exportRecords(selectedRecords(), QStringLiteral("messages.mbox"));
}

void TFormMain::MenuExportFolderClick() {
    // A year of the archive, or its search: what the list holds.
    if (archiveShown()) {
        exportRecords(listModel_->allRecordRows(), QStringLiteral("アーカイブ.mbox"));
        return;
    }
    const int node = selectedTreeNode();
    std::string folder;
    QString name = QStringLiteral("メッセージ");
    // At the root the folder stays empty and the file gets the general name. Elsewhere the CP932
    // name selects the rows and its decoded form names the file.
    if (node != kRoot) {
        folder = texts().folderNames[node];
        name = FromCp932(folder);
    }
    // The whole folder, whatever the search field hides.
    exportRecords(MessageListModel::RowsFor(store_, node, folder), name + QStringLiteral(".mbox"));
}

void TFormMain::exportRecords(const std::vector<int>& records, const QString& suggestedName) {
    static const std::string kNone = jp("エクスポートするメッセージがありません");
    static const std::string kDone = jp("エクスポート完了 : %d 件 ");
    static const std::string kMissing =
        jp(" | 取得されていない添付ファイル %d 件は含まれていません");
    WriteLog("Export");
    std::vector<int> rows;
    // An archived record must still be held by the archive; any other must be a row of the store
    // that is not erased. What fails is dropped silently.
    for (int r : records)
        if (ArchiveParts::IsArchived(r) ? archiveParts_->holds(r)
                                        : r >= 0 && r < store_.MasterCount() && !store_.isErased(r))
            rows.push_back(r);
    // Tested before the dialog, so nobody picks a file for an empty export.
    if (rows.empty()) {
        setStatusText(kNone);
        return;
    }
    const QString path =
        exportDialog_(this, QDir(QString::fromStdString(startDir_)).filePath(suggestedName));
    // An empty path is a cancelled dialog: nothing is written and the status bar keeps its text.
    if (path.isEmpty()) return;
    MboxWriter out(path);
    std::string msg;
    int missing = 0;
    for (int row : rows) {
        std::vector<MboxWriter::Attachment> files;
        for (const ReceivedFile& f : ReceivedFiles(startDir_, recordAt(row))) {
            if (f.path.empty())
                ++missing;
            else
                files.push_back({Cp932ToUtf8(AttachmentNamePart(f.name)), f.path});
        }
        // The first message that fails ends the export before the commit, with the writer's reason
        // in the status bar.
        if (!out.add(recordAt(row), files, msg)) {
            setStatusText(msg);
            return;
        }
    }
    if (!out.commit(msg)) {
        setStatusText(msg);
        return;
    }
    // Counts the rows kept, not those asked for: five selected with one erased tell 4.
    std::string told = FormatCount(kDone, int(rows.size())) + ToCp932(path);
    if (missing > 0) told += FormatCount(kMissing, missing);
    setStatusText(told);
}

}  // namespace vm
