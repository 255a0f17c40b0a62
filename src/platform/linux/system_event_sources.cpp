// Linux's sources of system events: the kernel's netlink and timerfd, and
// NetworkManager and logind on the system bus.

#include "platform/linux/clock_change_watch.h"
#include "platform/linux/logind_sleep_watch.h"
#include "platform/linux/netlink_route_watch.h"
#include "platform/linux/network_manager_watch.h"

namespace quorvex {

std::vector<std::unique_ptr<SystemEventSource>>
makeSystemEventSources(const std::optional<std::string>& busAddress) {
    // A test's bus is the only one either watch uses.
    std::vector<std::unique_ptr<SystemEventSource>> sources;
    sources.push_back(std::make_unique<NetlinkRouteWatch>());
    sources.push_back(std::make_unique<ClockChangeWatch>());
    sources.push_back(std::make_unique<NetworkManagerWatch>(busAddress));
    sources.push_back(std::make_unique<LogindSleepWatch>(busAddress));
    return sources;
}

} // namespace quorvex
