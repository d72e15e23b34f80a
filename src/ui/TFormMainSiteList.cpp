// The public site list: the menu item サイト一覧 → 取得 asks for it in a job
// and shows it in the message pane, which then holds no message.
#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "TFormMain.h"
#include "core/Cp932.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "protocol/ServiceClient.h"
#include "protocol/SiteList.h"
#include "transport/JobRunner.h"

namespace vm {

void TFormMain::connectSiteListHandlers() {
    connect(MenuSiteGet, &QAction::triggered, this, &TFormMain::G1Click);
}

void TFormMain::G1Click() {
    // The list takes the pane's place.
    if (!settleBodyChange()) return;
    // A job: the request on a worker with the account as it is now.
    struct Asked {
        std::string list, msg;
        bool ok = false;
    };
    auto asked = std::make_shared<Asked>();
    ServiceClient& client = *client_;
    const Connection account = conn_;
    jobs_->run([&client, account,
                asked] { asked->ok = vm::SiteIchiran(client, account, asked->list, asked->msg); },
               [this, asked] {
                   // Typing into a message shown meanwhile is settled before
                   // the list takes the pane.
                   if (asked->ok && settleBodyChange()) showSiteList(asked->list);
                   setStatusText(asked->msg);
               });
}

void TFormMain::showSiteList(const std::string& list) {
    static const std::string kHead = jp("(公開サイト一覧)");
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
}

}  // namespace vm
