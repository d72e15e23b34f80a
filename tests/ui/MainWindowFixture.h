#pragma once
// A main window over a temporary folder: the current directory (StartDir),
// a settings file and a key file all live there, and fetches are counted.
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "platform/KeyFile.h"
#include "platform/SecretBox.h"
#include "ui/TFormMain.h"
#include "widgets/SettingsKey.h"

namespace vmtest {

class MainWindowFixture {
  public:
    MainWindowFixture() : oldDir_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        settingsPath_ = dir_.filePath("settings/Velmora.conf");
    }
    ~MainWindowFixture() {
        vm::SetLogSink(nullptr);
        QDir::setCurrent(oldDir_);
    }

    vm::SettingsFactory settings() const { return vm::SettingsFile(settingsPath_); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // A box over this fixture's key file (or another one).
    std::unique_ptr<vm::SecretBox> box(const QString& keyName = "secret.key") const {
        std::vector<std::unique_ptr<vm::KeyHome>> homes;
        homes.push_back(std::make_unique<vm::KeyFile>(dir_.filePath(keyName).toStdString()));
        return std::make_unique<vm::SecretBox>(std::move(homes));
    }

    // Stores values before the window reads them.
    void store(const char* section, const char* name, const QString& value) {
        auto s = settings()();
        s->setValue(QString::fromLatin1(section) + '/' + QString::fromLatin1(name), value);
    }
    QVariant stored(const char* section, const char* name) const {
        return settings()()->value(QString::fromLatin1(section) + '/' + QString::fromLatin1(name));
    }
    QByteArray settingsText() const {
        QFile f(settingsPath_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Creates the window; each start gets a new key box, as after a restart.
    vm::TFormMain& open() {
        window_.reset();
        box_ = box();
        window_ = std::make_unique<vm::TFormMain>(settings(), *box_);
        window_->setFetchHandler([this](std::function<void()> ended) {
            ++fetches;
            timerEnabledDuringFetch = timerEnabledDuringFetch || window_->timer1Enabled();
            ended();
        });
        fetches = 0;
        return *window_;
    }
    vm::TFormMain& window() { return *window_; }
    template <typename T>
    T* child(const char* name) {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }

    int fetches = 0;
    bool timerEnabledDuringFetch = false;

  private:
    QTemporaryDir dir_;
    QString oldDir_;
    QString settingsPath_;
    std::unique_ptr<vm::SecretBox> box_;
    std::unique_ptr<vm::TFormMain> window_;
};

}  // namespace vmtest
