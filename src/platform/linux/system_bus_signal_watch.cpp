// One sd-bus connection with one signal match, processed on the event loop.

#include "platform/linux/system_bus_signal_watch.h"

#include <string_view>

namespace quorvex {

namespace {

// The bus itself: the sender of NameOwnerChanged, and the only one.
constexpr const char* BusName = "org.freedesktop.DBus";

} // namespace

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
    // The owner's changes first, then its present owner: a change in between
    // arrives after the answer and is applied after it.
    sd_bus_slot* ownerSlot = nullptr;
    const std::string ownerMatch = std::string("type='signal',sender='") + BusName +
                                   "',path='/org/freedesktop/DBus',interface='" + BusName +
                                   "',member='NameOwnerChanged',arg0='" + m_signal.sender + "'";
    if (sd_bus_add_match(bus.get(), &ownerSlot, ownerMatch.c_str(), onOwnerChanged, this) < 0) {
        return false;
    }
    m_owner.clear();
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus.get(), BusName, "/org/freedesktop/DBus", BusName, "GetNameOwner",
                           nullptr, &reply, "s", m_signal.sender.c_str()) >= 0) {
        const char* owner = nullptr;
        if (sd_bus_message_read(reply, "s", &owner) >= 0 && owner != nullptr) {
            m_owner = owner;
        }
    }
    // No answer: nobody owns the name yet (NameOwnerChanged will tell).
    sd_bus_message_unref(reply);
    // Synchronous: once it returns, the bus delivers the signal to us.
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus.get(), &slot, m_signal.sender.c_str(), m_signal.path.c_str(),
                            m_signal.interface.c_str(), m_signal.member.c_str(), onSignal,
                            this) < 0) {
        sd_bus_slot_unref(ownerSlot);
        return false;
    }
    m_callback = std::move(callback);
    m_bus = std::move(bus);
    m_slot = slot;
    m_ownerSlot = ownerSlot;
    m_attachment = std::make_unique<SdBusLoopAttachment>(loop, m_bus.get());
    return true;
}

void SystemBusSignalWatch::stop() {
    m_attachment.reset();
    m_slot = sd_bus_slot_unref(m_slot);
    m_ownerSlot = sd_bus_slot_unref(m_ownerSlot);
    m_bus.reset();
    m_callback = nullptr;
}

int SystemBusSignalWatch::onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SystemBusSignalWatch*>(userdata);
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr || self->m_owner.empty() || self->m_owner != sender) {
        return 0; // somebody who only claims to be the service
    }
    // A copy: the callback may stop the watch, which lets go of its own.
    const Callback callback = self->m_callback;
    callback(message);
    return 0;
}

int SystemBusSignalWatch::onOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SystemBusSignalWatch*>(userdata);
    // The match lets any sender through (see above): only the bus's own counts.
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr || std::string_view(sender) != BusName) {
        return 0;
    }
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) >= 0 && name != nullptr &&
        self->m_signal.sender == name) {
        self->m_owner = newOwner != nullptr ? newOwner : "";
    }
    return 0;
}

} // namespace quorvex
