#pragma once
// A freedesktop notification service for tests: owns
// org.freedesktop.Notifications on the session bus (the private bus the
// tests run in) through a connection of its own, records every Notify call
// and can play the user's click on a notice.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace vmtest {

class FakeNotifications : public QDBusVirtualObject {
  public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;  // what the service answered
    };

    FakeNotifications()
        : bus_(QDBusConnection::connectToBus(
              QDBusConnection::SessionBus,
              QStringLiteral("vmtest-notifications-%1").arg(++instances()))) {}
    ~FakeNotifications() override {
        if (registered_) {
            bus_.unregisterService(kService());
            bus_.unregisterObject(kPath());
        }
        QDBusConnection::disconnectFromBus(bus_.name());
    }

    // Owns the service name; false when there is no bus or the name is taken.
    bool start() {
        if (!bus_.isConnected()) return false;
        registered_ = bus_.registerVirtualObject(kPath(), this) && bus_.registerService(kService());
        return registered_;
    }

    // Notify calls are answered only after release() while held.
    void holdReplies() {
        QMutexLocker lock(&mutex_);
        hold_ = true;
    }
    void release() {
        QMutexLocker lock(&mutex_);
        hold_ = false;
        for (const QDBusMessage& m : held_) bus_.send(m);
        held_.clear();
    }

    std::vector<Call> calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    size_t callCount() const { return calls().size(); }

    // The user clicks notice `id` (action "default": the notice itself).
    void click(uint id, const QString& actionKey = QStringLiteral("default")) {
        emitSignal(QStringLiteral("ActionInvoked"), {id, actionKey});
    }
    // The notice went away (2: dismissed by the user).
    void close(uint id) { emitSignal(QStringLiteral("NotificationClosed"), {id, uint(2)}); }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
        QMutexLocker lock(&mutex_);
        if (m.member() == QLatin1String("GetCapabilities")) {
            connection.send(
                m.createReply(QStringList{QStringLiteral("actions"), QStringLiteral("body")}));
            return true;
        }
        if (m.member() != QLatin1String("Notify") ||
            m.signature() != QLatin1String("susssasa{sv}i"))
            return false;
        const QList<QVariant> a = m.arguments();
        Call c;
        c.appName = a[0].toString();
        c.replacesId = a[1].toUInt();
        c.appIcon = a[2].toString();
        c.summary = a[3].toString();
        c.body = a[4].toString();
        c.actions = a[5].toStringList();
        c.hints = qdbus_cast<QVariantMap>(a[6]);
        c.expireTimeout = a[7].toInt();
        c.id = nextId_++;
        calls_.push_back(c);
        const QDBusMessage reply = m.createReply(QVariant::fromValue(c.id));
        if (hold_)
            held_.push_back(reply);
        else
            connection.send(reply);
        return true;
    }

    static QString kService() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString kPath() { return QStringLiteral("/org/freedesktop/Notifications"); }

  private:
    static int& instances() {
        static int n = 0;
        return n;
    }
    void emitSignal(const QString& name, const QList<QVariant>& args) {
        QDBusMessage s = QDBusMessage::createSignal(kPath(), kService(), name);
        s.setArguments(args);
        bus_.send(s);
    }

    QDBusConnection bus_;
    bool registered_ = false;
    mutable QMutex mutex_;
    bool hold_ = false;
    std::vector<QDBusMessage> held_;
    std::vector<Call> calls_;
    // Ids start high, so a test that mixes them up with counts fails.
    uint nextId_ = 41;
};

}  // namespace vmtest
