// Velmora: starts the application and its seven windows; the main window
// closing ends the program.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdlib>

#include "mail/StoreLock.h"
#include "platform/FileLimits.h"
#include "platform/SecretBox.h"
#include "ui/AppWindows.h"
#include "ui/Images.h"
#include "ui/TFormMain.h"

int main(int argc, char** argv) {
    vm::FailWritesPastFileSizeLimit();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(vm::settings::kOrganization));
    QApplication::setApplicationName(QString::fromLatin1(vm::settings::kApplication));
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window, and the desktop's task list, shows the menu entry's icon.
    QApplication::setWindowIcon(vm::AppIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.Velmora"));

    // Before any window: a second client on this folder's store says so and
    // ends without touching it. The lock is kept until the program ends.
    std::unique_ptr<vm::StoreLock> storeLock;
    if (!vm::ClaimStore(QDir::currentPath(), storeLock, [](const QString& text) {
            QMessageBox::warning(nullptr, QStringLiteral("Velmora"), text);
        }))
        return 1;

    auto secrets = vm::SecretBox::ForUser();
    vm::AppWindows windows = vm::CreateAppWindows(vm::UserSettings(), *secrets);
    QObject::connect(windows.main.get(), &vm::TFormMain::formClosed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    windows.main->show();
    // For measuring the start (scripts/measure-start.sh): once the list is
    // shown, the CPU time and resident memory so far go to the named file.
    if (const char* figures = std::getenv("VELMORA_START_FIGURES"))
        vm::ReportStartFigures(*windows.main, figures);
    return app.exec();
}
