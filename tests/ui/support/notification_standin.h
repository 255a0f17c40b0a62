#pragma once
// A desktop notification service on a private session bus: a private
// dbus-daemon with python3-dbusmock's notification_daemon template on it, run
// with the distribution's /usr/bin/python3. The test process's
// DBUS_SESSION_BUS_ADDRESS points at it, so the program's session bus is this
// one. Both processes are stopped by PID in the destructor, also when the
// test fails.

#include "support/timedated_standin.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace quorvex::ui::testing {

class NotificationStandIn {
public:
    NotificationStandIn();
    ~NotificationStandIn();
    NotificationStandIn(const NotificationStandIn&) = delete;
    NotificationStandIn& operator=(const NotificationStandIn&) = delete;

    bool running() const { return m_ready; }
    // The private bus, also in DBUS_SESSION_BUS_ADDRESS from the start on.
    QString address() const { return QString::fromStdString(m_bus->address()); }
    // The Notify calls received so far: "summary|body" each.
    QStringList notifications() const;
    // Sends ActionInvoked for a notification id, as a click on it would.
    void invokeAction(uint id, const QString& action);
    // What the service printed, for a failure's message.
    QString log();

private:
    std::unique_ptr<quorvex::testing::TimedatedStandIn> m_bus; // the bus only
    QProcess m_service;
    QString m_logPath;
    bool m_ready = false;
};

} // namespace quorvex::ui::testing
