#pragma once
// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications), the one every Linux desktop provides.

#include "main_frame/desktop_notifier.h"

#include <QDBusConnection>
#include <QString>
#include <cstdint>

namespace quorvex::ui {

class FreedesktopNotifier : public DesktopNotifier {
    Q_OBJECT

public:
    // The session bus unless a test hands its own connection.
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    void notify(const QString& summary, const QString& body) override;

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    std::uint32_t m_shownId = 0; // the service's id of our notification; 0: none on screen
};

} // namespace quorvex::ui
