/*
 * Re-emits the watcher's registration of the service's name as appeared, on the bus that
 * BusFront::connectBus opened; a connection opened for a given address is also closed here when
 * the object goes.
 */
#include "app/service_appearance.h"

#include "app/bus_front.h"

#include <QDBusServiceWatcher>

namespace quorvex::ui {

ServiceAppearance::ServiceAppearance(const std::optional<std::string>& address, QObject* parent)
    : QObject(parent), m_bus(BusFront::connectBus(address)), m_ownConnection(address.has_value()) {
    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(BusFront::ServiceName), m_bus,
                                        QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &ServiceAppearance::appeared);
}

ServiceAppearance::~ServiceAppearance() {
    delete m_watcher;
    if (m_ownConnection) {
        const QString name = m_bus.name();
        // Releases this object's handle first, then closes the named connection.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }
}

} // namespace quorvex::ui
