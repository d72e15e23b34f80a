/*
 * Loads Qt's base catalogue and installs it in the application, remembering only success, so a
 * failed call can be repeated.
 */
#include "QtJapanese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vm {

bool LoadQtJapanese() {
    static bool installed = false;
    if (installed) return true;
    auto* app = QCoreApplication::instance();
    // The translator needs the application as its owner, so a call before that exists gives false.
    if (!app) return false;
    auto* translator = new QTranslator(app);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = true;
    return true;
}

}  // namespace vm
