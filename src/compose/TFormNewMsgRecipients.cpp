// The recipient field: the checks and the record of a new message, and the
// relationship and kind boxes that an address with an at sign hides.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "TFormNewMsg.h"
#include "core/Cp932.h"
#include "core/JString.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "store/MasterStore.h"

namespace vm {

bool TFormNewMsg::CheckSoushin(int row, const std::string& mode, TArMastData& rec, std::string& msg,
                               std::string& toList, bool& found) {
    NewMessage m = fields();
    const std::string nickname = links_.conn ? links_.conn->nickname : std::string();
    const std::string site = links_.conn ? links_.conn->siteName : std::string();
    const bool ok = vm::CheckSoushin(m, mode, nickname, site, row, rec, toList, found, msg);
    // "(No Subject)" shows in the window as in the record.
    const QString title = FromCp932(m.title);
    if (EditTitle->text() != title) EditTitle->setText(title);
    if (!ok) return false;
    // A record that cannot be filed must not go out either.
    if (!links_.store || links_.store->MasterCount() >= MasterStore::kMaxRecords) {
        WriteLog("error");
        msg = texts().tableFull;
        return false;
    }
    return true;
}

void TFormNewMsg::EditAtesakiChange() {
    // jPos never takes the second byte of a two-byte character (as in the
    // full-width blank 0x81 0x40) for an at sign.
    const bool mail = jPos("@", ToCp932(EditAtesaki->text())) > 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{LabelKankei, LabelShu, ComboKankei, ComboShubetsu})
        w->setVisible(!mail);
}

}  // namespace vm
