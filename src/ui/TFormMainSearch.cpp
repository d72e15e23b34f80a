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
    // The row CurrentRow names keeps naming the same message wherever it
    // moves; when it is hidden there is no current row, so a folder change
    // or a reply cannot act on a message the list does not show.
    const int record = currentRow_ >= 0 && currentRow_ < listModel_->rowCount()
                           ? listModel_->recordRow(currentRow_)
                           : -1;
    listModel_->setSearchText(cp932, Cp932HoldsAll(text, cp932));
    if (record < 0) return;
    const std::vector<int>& rows = listModel_->recordRows();
    const auto at = std::find(rows.begin(), rows.end(), record);
    if (at != rows.end()) {
        currentRow_ = int(at - rows.begin());
    } else {
        currentRow_ = -1;
        EnableButtons(false);
    }
}

}  // namespace vm
