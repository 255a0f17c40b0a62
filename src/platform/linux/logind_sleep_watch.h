#pragma once
// logind's PrepareForSleep signal on the system bus: sent with true just
// before the machine sleeps and with false once it has woken up.

#include "platform/linux/system_bus_signal_watch.h"
#include "platform/system_events.h"

#include <optional>
#include <string>

namespace quorvex {

class LogindSleepWatch : public SystemEventSource {
public:
    // busAddress: as SystemBusSignalWatch's; empty means the system bus.
    explicit LogindSleepWatch(std::optional<std::string> busAddress = std::nullopt);
    ~LogindSleepWatch() override;

    // False only when the bus cannot be reached; logind may start later.
    bool start(EventLoop& loop, Handler handler) override;
    void stop() override;
    std::string name() const override { return "logind"; }

private:
    SystemBusSignalWatch m_watch;
};

} // namespace quorvex
