// The search field above the message list: as the user types, the list keeps
// only the messages of the folder shown whose sender, subject or body holds
// the text. The text stays when another folder is shown (and when a fetch
// redraws the list), so the list always shows what the field says.
#include <QLineEdit>
#include <algorithm>

#include "TFormMain.h"
#include "mail/MessageListModel.h"
#include "mail/QtCp932.h"

namespace vm {

namespace {

// A character CP932 cannot hold comes back as "?"; a "?" cannot be a trail
// byte, so counting them tells whether every character came through.
bool Cp932HoldsAll(const QString& text, const std::string& cp932) {
    return text.count(QLatin1Char('?')) == std::count(cp932.begin(), cp932.end(), '?');
}

}  // namespace

void TFormMain::connectSearchHandlers() {
    connect(EdSearch, &QLineEdit::textChanged, this, &TFormMain::EdSearchChange);
}

void TFormMain::EdSearchChange() {
    const QString text = EdSearch->text();
    const std::string cp932 = ToCp932(text);
    // The viewer follows (followShownRecord): a hidden message leaves it, so
    // a folder change or a reply cannot act on a message the list does not show.
    if (archiveSearch(cp932, Cp932HoldsAll(text, cp932))) return;
    listModel_->setSearchText(cp932, Cp932HoldsAll(text, cp932));
}

}  // namespace vm
