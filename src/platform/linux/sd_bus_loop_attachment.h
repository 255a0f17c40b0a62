#pragma once
// Drives an sd-bus connection from an event loop of any kind (sd-event, Qt's,
// or a test's): the bus's descriptor is watched for reading, sd_bus_process()
// runs until it has nothing left, and a loop timer stands for the bus's own
// time-out (a method call's, say). Signal and reply callbacks thus run on the
// loop's thread, and may destroy the attachment and close the bus.

#include "platform/event_loop.h"

#include <functional>
#include <memory>
#include <systemd/sd-bus.h>

namespace quorvex {

class SdBusLoopAttachment {
public:
    // Keeps a reference to bus while attached. onLost (may be empty) is
    // called once when the connection fails; the attachment then rests.
    SdBusLoopAttachment(EventLoop& loop, sd_bus* bus, std::function<void()> onLost = {});
    ~SdBusLoopAttachment();
    SdBusLoopAttachment(const SdBusLoopAttachment&) = delete;
    SdBusLoopAttachment& operator=(const SdBusLoopAttachment&) = delete;

    // False once the connection has failed.
    bool connected() const { return m_readable != nullptr; }

private:
    void process();
    void rearm();

    EventLoop& m_loop;
    sd_bus* m_bus;
    std::function<void()> m_onLost;
    // Expires with this object; a process() under way checks it after each
    // message, since a callback may have destroyed this.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    EventLoop::Handle m_readable;
    EventLoop::Handle m_timer;
};

} // namespace quorvex
