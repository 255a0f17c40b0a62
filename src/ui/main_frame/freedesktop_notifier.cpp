#include "main_frame/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace quorvex::ui {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// A service that hangs must not leave calls waiting for long; nothing waits
// for them anyway, the answer only gives the id to replace.
constexpr int CallTimeoutMs = 5000;
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent)
    : DesktopNotifier(parent), m_bus(std::move(bus)) {
    if (m_bus.isConnected()) {
        m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
        m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
    }
}

void FreedesktopNotifier::notify(const QString& summary, const QString& body) {
    if (!m_bus.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    // Lets the desktop find our name and icon, and file the notification under us.
    // The desktop entry's name: the desktop shows the entry's name and icon.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("example.velmarin.Quorvex"));
    // "default" is the click on the notification itself.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Show Quorvex")};
    call << QStringLiteral("Quorvex") << static_cast<uint>(m_shownId) << QStringLiteral("quorvex")
         << summary << body << actions << hints
         << static_cast<int>(-1); // the service's own display time
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError()) {
                    m_shownId = reply.value();
                }
                finished->deleteLater();
            });
}

void FreedesktopNotifier::actionInvoked(uint id, const QString& action) {
    if (id != 0 && id == m_shownId && action == QStringLiteral("default")) {
        emit activated();
    }
}

void FreedesktopNotifier::notificationClosed(uint id, uint /*reason*/) {
    if (id == m_shownId) {
        m_shownId = 0;
    }
}

} // namespace quorvex::ui
