#pragma once
// NetworkManager's StateChanged signal on the system bus: the network came,
// went or changed (connecting, connected, disconnected and the rest).

#include "platform/linux/system_bus_signal_watch.h"
#include "platform/system_events.h"

#include <optional>
#include <string>

namespace quorvex {

class NetworkManagerWatch : public SystemEventSource {
public:
    // busAddress: as SystemBusSignalWatch's; empty means the system bus.
    explicit NetworkManagerWatch(std::optional<std::string> busAddress = std::nullopt);
    ~NetworkManagerWatch() override;

    // False only when the bus cannot be reached; NetworkManager may start later.
    bool start(EventLoop& loop, Handler handler) override;
    void stop() override;
    std::string name() const override { return "NetworkManager"; }

private:
    SystemBusSignalWatch m_watch;
};

} // namespace quorvex
