#pragma once
// Changes of the machine's state that make an update worth doing sooner than
// the schedule says: the network changed, the wall clock was set or the
// machine woke up, the machine is about to sleep. Each source waits for its
// events on the process's event loop and never polls, so an idle process
// stays asleep between them.

#include "platform/event_loop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

enum class SystemEvent {
    NetworkChanged, // a link, address or route changed, or the network manager's state
    ClockChanged,   // the wall clock was set, or the machine resumed (the kernel tells both)
    Suspending,     // the machine is about to sleep
    Resumed,        // the machine woke up from sleep
};

class SystemEventSource {
public:
    // Called on the loop's thread; must return promptly.
    using Handler = std::function<void(SystemEvent)>;

    // Stops watching, as stop(); on the loop's thread, before the loop goes.
    virtual ~SystemEventSource() = default;

    // Begins watching on the loop's thread (which calls this). False when
    // there is nothing to watch here (no network manager, no login manager,
    // no netlink): not an error, the program then goes by its schedule
    // alone. A second start while watching changes nothing.
    virtual bool start(EventLoop& loop, Handler handler) = 0;
    // Ends watching, on the loop's thread (the handler may call it); the
    // handler is never called again.
    virtual void stop() = 0;
    // For messages: "netlink", "NetworkManager", "logind", "clock".
    virtual std::string name() const = 0;
};

// The system's sources, picked by the build. Those on the system bus use
// systemBusAddress when it is given (ProcessEnvironment::systemBusAddress),
// and then no other.
std::vector<std::unique_ptr<SystemEventSource>>
makeSystemEventSources(const std::optional<std::string>& systemBusAddress);

} // namespace quorvex
