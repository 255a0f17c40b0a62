#pragma once
// Tells when the system's time service takes its name on the bus, while the
// window keeps the time itself: a service started after the window (by
// "Let Quorvex Keep the Time", by timedatectl set-ntp true, by an
// administrator) should be the one that keeps it, and the window its face.
// The bus wakes the window for it; nothing polls.

#include <QDBusConnection>
#include <QObject>
#include <optional>
#include <string>

class QDBusServiceWatcher;

namespace quorvex::ui {

class ServiceAppearance : public QObject {
    Q_OBJECT

public:
    // address: a test's bus, and then never another; none: the system bus.
    explicit ServiceAppearance(const std::optional<std::string>& address,
                               QObject* parent = nullptr);
    ~ServiceAppearance() override;

signals:
    // The service owns its name now.
    void appeared();

private:
    QDBusConnection m_bus;
    bool m_ownConnection = false;
    QDBusServiceWatcher* m_watcher = nullptr;
};

} // namespace quorvex::ui
