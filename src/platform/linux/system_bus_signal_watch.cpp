// One sd-bus connection with one signal match, processed on the event loop.

#include "platform/linux/system_bus_signal_watch.h"

namespace quorvex {

SystemBusSignalWatch::SystemBusSignalWatch(std::optional<std::string> busAddress, Signal signal)
    : m_busAddress(std::move(busAddress)), m_signal(std::move(signal)) {}

SystemBusSignalWatch::~SystemBusSignalWatch() {
    stop();
}

bool SystemBusSignalWatch::start(EventLoop& loop, Callback callback) {
    if (m_attachment) {
        return true;
    }
    int error = 0;
    SdBusPtr bus = connectSystemBus(m_busAddress, error);
    if (!bus) {
        return false;
    }
    // Synchronous: once it returns, the bus delivers the signal to us.
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus.get(), &slot, m_signal.sender.c_str(), m_signal.path.c_str(),
                            m_signal.interface.c_str(), m_signal.member.c_str(), onSignal,
                            this) < 0) {
        return false;
    }
    m_callback = std::move(callback);
    m_bus = std::move(bus);
    m_slot = slot;
    m_attachment = std::make_unique<SdBusLoopAttachment>(loop, m_bus.get());
    return true;
}

void SystemBusSignalWatch::stop() {
    m_attachment.reset();
    m_slot = sd_bus_slot_unref(m_slot);
    m_bus.reset();
    m_callback = nullptr;
}

int SystemBusSignalWatch::onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    // A copy: the callback may stop the watch, which lets go of its own.
    const Callback callback = static_cast<SystemBusSignalWatch*>(userdata)->m_callback;
    callback(message);
    return 0;
}

} // namespace quorvex
