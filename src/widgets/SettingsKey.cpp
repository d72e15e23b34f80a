/*
 * Reads and writes window settings through a QSettings that a factory opens. Typed reads and
 * writes all pass through readString and writeString, so stored values are text and the key is
 * built in one place. The free geometry functions open the settings for a single call and close
 * them again.
 */
#include "SettingsKey.h"

#include <QWidget>

#include "core/TextRoutines.h"
#include "mail/QtCp932.h"

namespace vm {

SettingsFactory UserSettings() {
    return [] {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QString::fromLatin1(settings::kOrganization),
                                           QString::fromLatin1(settings::kApplication));
    };
}

SettingsFactory SettingsFile(const QString& path) {
    // The path is captured by value, so the factory may outlive the caller's string.
    return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
}

// "Window" and "fmTenpu.Left" give "Window/fmTenpu.Left"; QSettings takes the slash as the group
// separator.
QString SettingsKey::key(const char* section, const char* name) {
    return QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(name);
}

bool SettingsKey::contains(const char* section, const char* name) const {
    return s_->contains(key(section, name));
}

int SettingsKey::readInt(const char* section, const char* name, int design) const {
    const QString text = readString(section, name);
    long value = 0;
    if (text.isEmpty() || !ParseInt(text.toStdString(), value)) return design;
    return int(value);
}

// The design value travels as 1 or 0, and a stored number other than 0 reads as true, so "2" is
// true.
bool SettingsKey::readBool(const char* section, const char* name, bool design) const {
    return readInt(section, name, design ? 1 : 0) != 0;
}

QString SettingsKey::readString(const char* section, const char* name,
                                const QString& design) const {
    const QVariant v = s_->value(key(section, name));
    // Only a missing key gives the design value; a stored empty string comes back empty.
    return v.isValid() ? v.toString() : design;
}

std::string SettingsKey::readCp932(const char* section, const char* name) const {
    return ToCp932(readString(section, name));
}

void SettingsKey::writeInt(const char* section, const char* name, int value) {
    writeString(section, name, QString::number(value));
}

void SettingsKey::writeBool(const char* section, const char* name, bool value) {
    writeString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void SettingsKey::writeString(const char* section, const char* name, const QString& value) {
    s_->setValue(key(section, name), value);
}

void SettingsKey::writeCp932(const char* section, const char* name, const std::string& value) {
    writeString(section, name, FromCp932(value));
}

QRect SettingsKey::readGeometry(const settings::GeometryNames& n, const QRect& design) const {
    using settings::kWindow;
    // Each number falls back by itself: with only the width stored, the other three come from the
    // design.
    return QRect(readInt(kWindow, n.left, design.x()), readInt(kWindow, n.top, design.y()),
                 readInt(kWindow, n.width, design.width()),
                 readInt(kWindow, n.height, design.height()));
}

void SettingsKey::writeGeometry(const settings::GeometryNames& n, const QWidget& window) {
    using settings::kWindow;
    writeInt(kWindow, n.left, window.x());
    writeInt(kWindow, n.top, window.y());
    writeInt(kWindow, n.width, window.width());
    writeInt(kWindow, n.height, window.height());
}

// move() places the frame, as x() and y() report it. setGeometry() would place the inside instead,
// and the window would drift by the frame's thickness with each store and restore.
void ApplyGeometry(QWidget& window, const QRect& geometry) {
    window.move(geometry.topLeft());
    window.resize(geometry.size());
}

void RestoreGeometry(QWidget& window, const SettingsFactory& open,
                     const settings::GeometryNames& names, const QRect& design) {
    ApplyGeometry(window, SettingsKey(open).readGeometry(names, design));
}

void StoreGeometry(const QWidget& window, const SettingsFactory& open,
                   const settings::GeometryNames& names) {
    // The temporary ends with this statement, and destroying its QSettings writes out pending
    // changes.
    SettingsKey(open).writeGeometry(names, window);
}

}  // namespace vm
