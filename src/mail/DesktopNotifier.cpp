#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "core/Log.h"
#include "mail/QtCp932.h"

namespace vm {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

void LogFailure(const QString& why) {
    WriteLog("Notify : " + ToCp932(why));
}

}  // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) return;
    // From any sender: naming the service would make Qt ask the bus who owns
    // it, and wait for the answer. The ids we keep tell our notices apart.
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(ActionInvoked(uint, QString)));
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(NotificationClosed(uint, uint)));
}

void DesktopNotifier::notify(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) {
        LogFailure(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Most services read the body as markup: a subject like "<b>" or "a&b"
    // from another member is shown as typed, not interpreted.
    const QStringList actions = {kDefaultAction, QStringLiteral("開く")};
    // The icon and the entry by the installed names, so the notice carries
    // the program's own icon and is grouped under its menu entry.
    const QVariantMap hints = {
        {QStringLiteral("category"), QStringLiteral("email.arrived")},
        {QStringLiteral("desktop-entry"), QStringLiteral("org.velmora.Velmora")}};
    call << QStringLiteral("Velmora") << uint(0) << QStringLiteral("org.velmora.Velmora") << summary
         << body.toHtmlEscaped() << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            LogFailure(reply.error().name());
        else
            shown_.insert(reply.value());
        w->deleteLater();
    });
}

void DesktopNotifier::ActionInvoked(uint id, const QString& actionKey) {
    if (actionKey == kDefaultAction && shown_.contains(id)) emit activated();
}

void DesktopNotifier::NotificationClosed(uint id, uint /*reason*/) {
    shown_.remove(id);
}

}  // namespace vm
