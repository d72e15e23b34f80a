// The usual keys of a mail client in the main window: the menu メッセージ
// whose items carry them (shown beside each item), and the list of every key
// under ヘルプ. An item does what its tool-bar button does, and nothing while
// the button is off or a modal dialog is up. Keys the description gives a
// meaning elsewhere keep it: Delete deletes only from the list (in the search
// field and the body it deletes a character), Escape empties only the search
// field, and a key taken here never reaches the list's or body's key handlers.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeView>

#include "TFormMain.h"
#include "widgets/Named.h"

namespace vm {

bool TFormMain::modalDialogUp() {
    return QApplication::activeModalWidget() != nullptr;
}

QAction* TFormMain::addKeyItem(QMenu* menu, const char* name, const QString& text,
                               const QList<QKeySequence>& keys, std::function<void()> run) {
    QAction* a = Named(menu->addAction(text), name);
    a->setShortcuts(keys);
    connect(a, &QAction::triggered, this, [run = std::move(run)] {
        if (!modalDialogUp()) run();
    });
    return a;
}

void TFormMain::buildKeyMenu() {
    // Before ヘルプ, which stays last.
    QMenu* help = menuBar()->findChild<QMenu*>(QStringLiteral("MenuHelp"));
    MenuMessage = Named(new QMenu(QStringLiteral("メッセージ(&E)"), this), "MenuMessage");
    menuBar()->insertMenu(help->menuAction(), MenuMessage);
    // Each item presses its button, so it does exactly what the button does
    // and nothing while the button is off (返信 with no message shown).
    const auto press = [](QAbstractButton* b) {
        return [b] {
            if (b->isEnabled()) b->click();
        };
    };
    addKeyItem(MenuMessage, "MenuNew", QStringLiteral("送信画面"),
               {QKeySequence(Qt::CTRL | Qt::Key_N)}, press(BtNew));
    addKeyItem(MenuMessage, "MenuReply", QStringLiteral("返信"),
               {QKeySequence(Qt::CTRL | Qt::Key_R)}, press(BtHenshin));
    addKeyItem(MenuMessage, "MenuReplyAll", QStringLiteral("全員に返信"),
               {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}, press(BtAll));
    addKeyItem(MenuMessage, "MenuForward", QStringLiteral("転送"),
               {QKeySequence(Qt::CTRL | Qt::Key_L)}, press(BtTensou));
    MenuMessage->addSeparator();
    addKeyItem(MenuMessage, "MenuGet", QStringLiteral("最新取得"), {QKeySequence(Qt::Key_F5)},
               press(BtGet));
    addKeyItem(MenuMessage, "MenuSearch", QStringLiteral("検索"),
               {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] {
                   EdSearch->setFocus(Qt::ShortcutFocusReason);
                   EdSearch->selectAll();
               });
    // Delete belongs to the list only: the search field and the body keep it.
    // Taken on its press, so the list's own handler of the release (which
    // also deletes) never sees it and a message is deleted once.
    QAction* del = addKeyItem(MenuMessage, "MenuDelete", QStringLiteral("削除"),
                              {QKeySequence(Qt::Key_Delete)}, press(BtSakujo));
    del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    LViewData->addAction(del);
    // The menu shows what the buttons allow now.
    connect(MenuMessage, &QMenu::aboutToShow, this, [this] {
        const std::pair<const char*, QAbstractButton*> mirrors[] = {{"MenuReply", BtHenshin},
                                                                    {"MenuReplyAll", BtAll},
                                                                    {"MenuForward", BtTensou},
                                                                    {"MenuDelete", BtSakujo}};
        for (const auto& [name, button] : mirrors)
            MenuMessage->findChild<QAction*>(QString::fromLatin1(name))
                ->setEnabled(button->isEnabled());
    });

    // Escape empties the search field, where the user typed it.
    auto* clear = Named(new QAction(EdSearch), "SearchClear");
    clear->setShortcut(QKeySequence(Qt::Key_Escape));
    clear->setShortcutContext(Qt::WidgetShortcut);
    EdSearch->addAction(clear);
    connect(clear, &QAction::triggered, this, [this] {
        if (!modalDialogUp()) EdSearch->clear();
    });

    QAction* keys = Named(new QAction(QStringLiteral("キー操作(&K)"), help), "MenuKeys");
    help->insertAction(help->actions().value(0), keys);
    connect(keys, &QAction::triggered, this, &TFormMain::MenuKeysClick);
}

QString TFormMain::keyList() const {
    QString text;
    QList<QAction*> items = menuBar()->findChild<QMenu*>(QStringLiteral("MenuFile"))->actions();
    items += MenuMessage->actions();
    for (const QAction* a : items) {
        if (a->shortcuts().isEmpty()) continue;
        QStringList seqs;
        for (const QKeySequence& k : a->shortcuts()) seqs << k.toString(QKeySequence::NativeText);
        // The item as the menu reads, without its mnemonic and "...".
        QString name = a->text();
        name.remove(QRegularExpression(QStringLiteral("\\(&.\\)|\\.\\.\\.$")));
        text += QStringLiteral("%1\t%2\n").arg(seqs.join(QStringLiteral(" / ")), name);
    }
    text += QStringLiteral("Esc\t検索欄を空にする（検索欄で）\n");
    text += QStringLiteral("\n送信画面\n");
    text += QStringLiteral("Ctrl+Enter\t送信\nCtrl+S\t草稿に保存\n");
    return text;
}

void TFormMain::MenuKeysClick() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("キー操作"), keyList(),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("KeyList"));
    box.exec();
}

}  // namespace vm
