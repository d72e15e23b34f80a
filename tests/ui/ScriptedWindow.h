#pragma once
// A main window over a MainWindowFixture's folder that runs its real
// operations on a scripted transport, with the account taro of demo on
// h.example (system user u7, password pw) filled in, and its trace recorded.
#include <QLabel>
#include <memory>

#include "MainWindowFixture.h"
#include "support/RecordingLogSink.h"
#include "support/RecordingTransport.h"
#include "widgets/SettingsNames.h"

namespace vmtest {

struct ScriptedWindow {
    RecordingLogSink log;
    MainWindowFixture f;
    std::unique_ptr<vm::SecretBox> box = f.box();
    // Before the window: its jobs end before the transport they use goes.
    RecordingTransport t;
    std::unique_ptr<vm::TFormMain> w;

    // `periodic`: fetching every 5 minutes is on when the window starts.
    explicit ScriptedWindow(bool periodic = false) {
        if (periodic) {
            f.store(vm::settings::kSetting, vm::settings::kCkStop, "0");
            f.store(vm::settings::kSetting, vm::settings::kEdInterval, "5");
        }
        w = std::make_unique<vm::TFormMain>(f.settings(), *box);
        w->useTransport(t);
        vm::Connection& c = w->connection();
        c.siteName = "demo";
        c.nickname = "taro";
        c.curPass = "pw";
        c.host = "h.example";
        c.sysUser = "u7";
        w->showConnection();
    }
    template <typename T>
    T* child(const char* name) {
        return w->findChild<T*>(QString::fromLatin1(name));
    }
    QString label(const char* name) { return child<QLabel>(name)->text(); }
};

}  // namespace vmtest
