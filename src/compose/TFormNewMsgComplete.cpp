// Completing the address under the cursor in the recipient field from the
// addresses the store knows (AddressBook), once two characters of it are
// typed. The book is made when first needed, so the start reads nothing.
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>

#include "TFormNewMsg.h"
#include "mail/AddressBook.h"
#include "mail/QtCp932.h"

namespace vm {
namespace {

constexpr int kTypedBeforeOffer = 2;

// The separators of a recipient list, as the send reads it: comma, blank,
// full-width blank and ideographic comma.
bool IsSeparator(QChar c) {
    return c == QLatin1Char(',') || c == QLatin1Char(' ') || c == QChar(0x3000) ||
           c == QChar(0x3001);
}

}  // namespace

void TFormNewMsg::buildAddressCompleter() {
    completions_ = new QStringListModel(this);
    completer_ = new QCompleter(completions_, this);
    completer_->setObjectName(QStringLiteral("AddressCompleter"));
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setWidget(EditAtesaki);
    connect(EditAtesaki, &QLineEdit::textEdited, this, &TFormNewMsg::EditAtesakiEdited);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            &TFormNewMsg::completeAddress);
}

void TFormNewMsg::EditAtesakiEdited() {
    const QString text = EditAtesaki->text();
    const int cursor = EditAtesaki->cursorPosition();
    int start = cursor;
    while (start > 0 && !IsSeparator(text[start - 1])) --start;
    int end = cursor;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    tokenStart_ = start;
    tokenEnd_ = end;
    const QString typed = text.mid(start, cursor - start);
    QStringList offers;
    if (typed.size() >= kTypedBeforeOffer && links_.store) {
        if (!addresses_) addresses_ = std::make_unique<AddressBook>(*links_.store);
        addresses_->update();
        for (const std::string& a : addresses_->Matches(ToCp932(typed)))
            if (FromCp932(a) != text.mid(start, end - start)) offers << FromCp932(a);
    }
    completions_->setStringList(offers);
    if (offers.isEmpty()) {
        completer_->popup()->hide();
        return;
    }
    completer_->complete();
}

void TFormNewMsg::completeAddress(const QString& address) {
    QString text = EditAtesaki->text();
    if (tokenStart_ < 0 || tokenEnd_ > text.size() || tokenStart_ > tokenEnd_) return;
    text.replace(tokenStart_, tokenEnd_ - tokenStart_, address);
    EditAtesaki->setText(text);
    EditAtesaki->setCursorPosition(tokenStart_ + address.size());
    tokenStart_ = tokenEnd_ = -1;
}

}  // namespace vm
