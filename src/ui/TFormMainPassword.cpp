// The password: EdPassword shows a mask, curPass holds the password, and the
// settings hold it only in protected form.
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "KeyWatch.h"
#include "TFormMain.h"
#include "core/Cp932.h"
#include "core/Log.h"
#include "mail/QtCp932.h"
#include "platform/SecretBox.h"

namespace vm {

using namespace settings;

namespace {

// A key or input that puts text into a line edit or takes text out of it;
// moving the cursor or selecting does neither.
bool ChangesText(QEvent* e) {
    if (e->type() == QEvent::InputMethod)
        return !static_cast<QInputMethodEvent*>(e)->commitString().isEmpty();
    if (e->type() != QEvent::KeyPress) return false;
    const auto* k = static_cast<QKeyEvent*>(e);
    if (k->matches(QKeySequence::Paste) || k->matches(QKeySequence::Cut) ||
        k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete)
        return true;
    const QString text = k->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

void TFormMain::connectPasswordHandlers() {
    connect(EdPassword, &QLineEdit::textChanged, this, &TFormMain::EdPasswordChange);
    // The mask is no part of any password: a user who clicks into the field
    // and types must send what was typed, not the mask with it. The first
    // key that changes the text takes the mask away before it acts.
    new KeyWatch(EdPassword, [this](QEvent* e) {
        if (EdPassword->text() == kPasswordMask && ChangesText(e)) EdPassword->clear();
    });
}

void TFormMain::EdPasswordChange(const QString& text) {
    if (text == kPasswordMask) return;
    conn_.curPass = ToCp932(text);
    unopenedPassword_.clear();
}

void TFormMain::readPassword(const SettingsKey& key) {
    EdPassword->setText(kPasswordMask);
    conn_.curPass.clear();
    unopenedPassword_.clear();
    const std::string stored = key.readString(kSetting, kCurPass).toStdString();
    if (stored.empty()) return;
    if (!SecretBox::IsProtected(stored)) {
        // Left by an earlier installation: taken as it is, protected when next written.
        conn_.curPass = Utf8ToCp932(stored);
        return;
    }
    std::string plain, err;
    if (secrets_.Unprotect(stored, plain, err)) {
        conn_.curPass = std::move(plain);
        return;
    }
    unopenedPassword_ = QString::fromStdString(stored);
    const std::string line =
        "fmDirore.curPass: the stored password could not be opened, so none is used (" +
        Utf8ToCp932(err) + ")";
    // The log window does not exist yet while the main window is created.
    if (CurrentLogSink()) {
        WriteLog(line);
    } else {
        pendingLogLines_.push_back(line);
    }
}

void TFormMain::writePassword(SettingsKey& key) {
    if (!unopenedPassword_.isEmpty()) {
        // Still the value that did not open (its key may come back): kept as it was.
        key.writeString(kSetting, kCurPass, unopenedPassword_);
        return;
    }
    if (conn_.curPass.empty()) {
        key.writeString(kSetting, kCurPass, QString());
        return;
    }
    std::string stored, err;
    if (secrets_.Protect(conn_.curPass, stored, err)) {
        key.writeString(kSetting, kCurPass, QString::fromStdString(stored));
    } else {
        key.writeString(kSetting, kCurPass, QString());
        WriteLog("fmDirore.curPass: the password could not be protected, so it was not stored (" +
                 Utf8ToCp932(err) + ")");
    }
}

}  // namespace vm
