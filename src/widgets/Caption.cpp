/*
 * Joins the account parts while both are still CP932, converts them once, then adds the title.
 */
#include "Caption.h"

#include "mail/QtCp932.h"

namespace vm {

QString AccountCaption(const QString& title, const std::string& nickname,
                       const std::string& siteName) {
    if (nickname.empty() || siteName.empty()) return title;
    return FromCp932(nickname + "%" + siteName) + QStringLiteral(" - ") + title;
}

}  // namespace vm
