// Velmora: starts the application and its seven windows; the main window
// closing ends the program.
#include <QApplication>

#include "platform/SecretBox.h"
#include "ui/AppWindows.h"
#include "ui/TFormMain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(vm::settings::kOrganization));
    QApplication::setApplicationName(QString::fromLatin1(vm::settings::kApplication));
    QApplication::setQuitOnLastWindowClosed(false);

    auto secrets = vm::SecretBox::ForUser();
    vm::AppWindows windows = vm::CreateAppWindows(vm::UserSettings(), *secrets);
    QObject::connect(windows.main.get(), &vm::TFormMain::formClosed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    windows.main->show();
    return app.exec();
}
