// The public site list: the menu item サイト一覧 → 取得 shows it in the
// message pane, which then holds no message.
#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>

#include "TFormMain.h"
#include "core/Cp932.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "protocol/ServiceClient.h"
#include "protocol/SiteList.h"

namespace vm {

void TFormMain::connectSiteListHandlers() {
    connect(MenuSiteGet, &QAction::triggered, this, &TFormMain::G1Click);
}

void TFormMain::G1Click() {
    // The list takes the pane's place.
    if (!settleBodyChange()) return;
    std::string msg;
    SiteIchiran(msg);
    setStatusText(msg);
}

bool TFormMain::SiteIchiran(std::string& msg) {
    static const std::string kHead = jp("(公開サイト一覧)");
    std::string list;
    if (!vm::SiteIchiran(*client_, conn_, list, msg)) return false;
    // The pane no longer shows a record: text typed into it now must never
    // be stored into the record shown before, and the header labels and the
    // attachment button go too (the list has no sender, title or dates).
    showNothing();
    // The heading stands on its own line, a blank line above the first name.
    QString names = FromCp932(list);
    while (names.startsWith(QLatin1Char('\r')) || names.startsWith(QLatin1Char('\n')))
        names.remove(0, 1);
    QString text = FromCp932(kHead) + QLatin1String("\n\n") + names;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    MemoHonbun->setPlainText(text);
    return true;
}

}  // namespace vm
