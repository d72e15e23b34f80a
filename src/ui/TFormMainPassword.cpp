// The password: EdPassword shows a mask, curPass holds the password, and the
// settings hold it only in protected form.
#include <QLineEdit>

#include "TFormMain.h"
#include "core/Cp932.h"
#include "core/Log.h"
#include "mail/QtCp932.h"
#include "platform/SecretBox.h"

namespace vm {

using namespace settings;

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
