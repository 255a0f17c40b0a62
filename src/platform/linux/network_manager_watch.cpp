// org.freedesktop.NetworkManager.StateChanged (u) -> NetworkChanged.

#include "platform/linux/network_manager_watch.h"

namespace quorvex {

NetworkManagerWatch::NetworkManagerWatch(std::optional<std::string> busAddress)
    : m_watch(std::move(busAddress),
              {"org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
               "org.freedesktop.NetworkManager", "StateChanged"}) {}

NetworkManagerWatch::~NetworkManagerWatch() {
    stop();
}

bool NetworkManagerWatch::start(EventLoop& loop, Handler handler) {
    // The new state itself does not matter: any change is worth a look.
    return m_watch.start(loop, [handler = std::move(handler)](sd_bus_message*) {
        handler(SystemEvent::NetworkChanged);
    });
}

void NetworkManagerWatch::stop() {
    m_watch.stop();
}

} // namespace quorvex
