#pragma once
// Notices on the desktop through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Every call is
// asynchronous, so no window ever waits on the bus; a desktop without the
// service, or without a bus, gets no notice and costs a line in the log.
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

namespace vm {

class DesktopNotifier : public QObject {
    Q_OBJECT
  public:
    // On the session bus.
    explicit DesktopNotifier(QObject* parent = nullptr);
    // On another connection (tests: a private bus, or none at all).
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // Input: the notice's title and text, plain text (markup characters in
    // them are shown as they are). Output: none; the notice carries the
    // action "default", so a click on it emits activated().
    void notify(const QString& summary, const QString& body);

  signals:
    // The user clicked a notice this notifier showed.
    void activated();

  private slots:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

  private:
    QDBusConnection bus_;
    // Notices shown and not yet closed: another program's notices raise
    // no window of ours.
    QSet<uint> shown_;
};

}  // namespace vm
