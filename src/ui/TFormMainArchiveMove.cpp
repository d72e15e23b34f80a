// Moves between the table and the archive from the main window: アーカイブ
// (the メッセージ menu, the list's menu, the tool bar, the key A in the list)
// and 受信箱に戻す, フォルダ変更 and drops while the archive is listed.
#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <map>

#include "Images.h"
#include "TFormMainArchive.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "mail/MessageListModel.h"
#include "widgets/Named.h"

namespace vm {

void TFormMain::ArchiveParts::buildCommands() {
    auto* bar = w.findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    button = Named(new QToolButton(bar), "BtArchive");
    button->setText(QStringLiteral("アーカイブ"));
    button->setToolTip(QStringLiteral("選択したメッセージを送信日の年のアーカイブへ移します (A)"));
    button->setIcon(ToolBarIcon(ToolImage::Archive));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // Beside 削除, the other command that takes messages out of the folder.
    bar->insertWidget(bar->actions().value(5), button);
    connect(button, &QToolButton::clicked, &w, [this] { w.MenuArchiveClick(); });

    // A belongs to the list only (a letter anywhere else is typed), as
    // Delete does; never under a modal dialog (addKeyItem).
    QAction* key = w.addKeyItem(w.MenuMessage, "MenuArchive", QStringLiteral("アーカイブ"),
                                {QKeySequence(Qt::Key_A)}, [this] { w.MenuArchiveClick(); });
    key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    w.LViewData->addAction(key);
    QAction* back = w.addKeyItem(w.MenuMessage, "MenuMoveBack", QStringLiteral("受信箱に戻す"), {},
                                 [this] { w.moveBackFromArchive(texts().folderNames[kInbox]); });

    // The list's menu: the same two, each where it applies.
    QAction* popupArchive =
        Named(w.PMenuFolder->addAction(QStringLiteral("アーカイブ")), "PMenuArchive");
    QAction* popupBack =
        Named(w.PMenuFolder->addAction(QStringLiteral("受信箱に戻す")), "PMenuMoveBack");
    connect(popupArchive, &QAction::triggered, &w, [this] { w.MenuArchiveClick(); });
    connect(popupBack, &QAction::triggered, &w,
            [this] { w.moveBackFromArchive(texts().folderNames[kInbox]); });
    // Archived messages are neither deleted nor reported from a year.
    QAction* del = w.PMenuFolder->findChild<QAction*>(QStringLiteral("N3"));
    QAction* claim = w.PMenuFolder->findChild<QAction*>(QStringLiteral("N9"));
    const auto mirror = [this, key, back, popupArchive, popupBack, del, claim] {
        const bool archived = shown != 0;
        for (QAction* a : {key, popupArchive}) a->setEnabled(store && !archived);
        for (QAction* a : {back, popupBack}) a->setEnabled(store && archived);
        for (QAction* a : {del, claim}) a->setEnabled(!archived);
        popupArchive->setVisible(!archived);
        popupBack->setVisible(archived);
    };
    connect(w.MenuMessage, &QMenu::aboutToShow, &w, mirror);
    connect(w.PMenuFolder, &QMenu::aboutToShow, &w, mirror);
}

void TFormMain::MenuArchiveClick() {
    static const std::string kNone = jp("アーカイブするメッセージを選択してください");
    ArchiveParts& a = *archiveParts_;
    if (!a.store || archiveShown()) return;
    WriteLog("MenuArchiveClick");
    std::vector<int> rows = selectedRecords();
    if (rows.empty()) {
        setStatusText(kNone);
        return;
    }
    // A changed body is stored or thrown away first: its record may leave.
    if (!settleBodyChange()) return;
    a.afterMove(a.store->Archive(rows).msg);
}

void TFormMain::moveBackFromArchive(const std::string& folder, std::vector<int> records) {
    ArchiveParts& a = *archiveParts_;
    if (!a.store || !archiveShown()) return;
    WriteLog("MoveBackFromArchive");
    if (records.empty()) records = selectedRecords();
    std::map<int, std::vector<int>> byYear;
    for (int id : records)
        if (a.holds(id)) byYear[ArchiveParts::YearOfId(id)].push_back(ArchiveParts::RowOfId(id));
    std::string msg;
    for (const auto& [year, rows] : byYear) {
        const std::string told = a.store->MoveBack(year, rows, folder).msg;
        msg = msg.empty() ? told : msg + " | " + told;
    }
    if (!byYear.empty()) a.afterMove(msg);
}

}  // namespace vm
