#pragma once
// One opening of the settings (the user's "Velmora" key). Reads give the
// design value when a value is missing or not a number; writes store strings.
#include <QRect>
#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "SettingsNames.h"

class QWidget;

namespace vm {

// Opens the settings. Windows take one, so tests can hand in a file in a
// temporary folder.
using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;

// The user's settings: organisation and application "Velmora", user scope.
SettingsFactory UserSettings();
// A settings file at `path` (ini format), for tests and tools.
SettingsFactory SettingsFile(const QString& path);

class SettingsKey {
  public:
    explicit SettingsKey(const SettingsFactory& open) : s_(open()) {}

    bool contains(const char* section, const char* name) const;
    int readInt(const char* section, const char* name, int design) const;
    bool readBool(const char* section, const char* name, bool design) const;
    QString readString(const char* section, const char* name, const QString& design = {}) const;
    // A text the program holds as CP932.
    std::string readCp932(const char* section, const char* name) const;

    void writeInt(const char* section, const char* name, int value);
    void writeBool(const char* section, const char* name, bool value);
    void writeString(const char* section, const char* name, const QString& value);
    void writeCp932(const char* section, const char* name, const std::string& value);

    // Position and size of a window, each falling back to its design value.
    QRect readGeometry(const settings::GeometryNames& names, const QRect& design) const;
    void writeGeometry(const settings::GeometryNames& names, const QWidget& window);

  private:
    static QString key(const char* section, const char* name);
    std::unique_ptr<QSettings> s_;
};

// Moves and sizes a window as stored (left/top place the frame, width/height
// the window itself, as writeGeometry reads them back).
void ApplyGeometry(QWidget& window, const QRect& geometry);

// For windows whose only values are their position and size: read at
// creation, written at close.
void RestoreGeometry(QWidget& window, const SettingsFactory& open,
                     const settings::GeometryNames& names, const QRect& design);
void StoreGeometry(const QWidget& window, const SettingsFactory& open,
                   const settings::GeometryNames& names);

}  // namespace vm
