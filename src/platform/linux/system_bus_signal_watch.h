#pragma once
// Listens for one signal on the system bus (or the bus a test names) and hands
// each one to a callback on the event loop's thread; the loop wakes only for
// the bus.
// The match names the service's well-known name: the bus delivers the signal
// also when the service starts after the watch does. A signal is taken only
// from the name's current owner, followed through NameOwnerChanged: sd-bus
// lets any sender through a match on a well-known name, and anyone on the bus
// may send a signal straight to us, past the bus's own filtering.

#include "platform/event_loop.h"
#include "platform/linux/sd_bus_loop_attachment.h"
#include "platform/linux/system_bus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvex {

class SystemBusSignalWatch {
public:
    struct Signal {
        std::string sender; // the service's well-known name
        std::string path;
        std::string interface;
        std::string member;
    };
    // Called on the loop's thread with each matching signal message.
    using Callback = std::function<void(sd_bus_message*)>;

    // busAddress: a D-Bus address to use instead of the system bus; when
    // given, it is the only bus ever tried.
    SystemBusSignalWatch(std::optional<std::string> busAddress, Signal signal);
    ~SystemBusSignalWatch();
    SystemBusSignalWatch(const SystemBusSignalWatch&) = delete;
    SystemBusSignalWatch& operator=(const SystemBusSignalWatch&) = delete;

    // Connects and subscribes, on the loop's thread; false when the bus
    // cannot be reached or refuses the match. True at once when already
    // watching.
    bool start(EventLoop& loop, Callback callback);
    // The callback is not called after; the callback may call this.
    void stop();

private:
    static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int onOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error* error);

    std::optional<std::string> m_busAddress;
    Signal m_signal;
    Callback m_callback;
    SdBusPtr m_bus;
    sd_bus_slot* m_slot = nullptr;
    sd_bus_slot* m_ownerSlot = nullptr;
    // The unique name (":1.42") that owns m_signal.sender now; empty while
    // nobody does. On the loop's thread once the watch runs.
    std::string m_owner;
    std::unique_ptr<SdBusLoopAttachment> m_attachment;
};

} // namespace quorvex
