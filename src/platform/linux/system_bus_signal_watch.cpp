// One sd-bus connection with one signal match, processed on a jthread that
// waits in StopWait for the bus's descriptor and the bus's own timeout.

#include "platform/linux/system_bus_signal_watch.h"

#include "platform/posix/stop_wait.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace quorvex {

using namespace std::chrono;

namespace {

// When sd-bus wants to be called again, as a steady_clock deadline; empty
// when it has nothing timed. wakeUs is on CLOCK_MONOTONIC, µs.
StopWait::Deadline deadlineFor(std::uint64_t wakeUs) {
    if (wakeUs == UINT64_MAX) {
        return std::nullopt;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t nowUs =
        static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    const std::int64_t leftUs =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(wakeUs) - nowUs);
    return steady_clock::now() + microseconds{leftUs};
}

// The bus itself: the sender of NameOwnerChanged, and the only one.
constexpr const char* BusName = "org.freedesktop.DBus";

} // namespace

SystemBusSignalWatch::SystemBusSignalWatch(std::optional<std::string> busAddress, Signal signal)
    : m_busAddress(std::move(busAddress)), m_signal(std::move(signal)) {}

SystemBusSignalWatch::~SystemBusSignalWatch() {
    stop();
}

bool SystemBusSignalWatch::start(Callback callback) {
    if (m_thread.joinable()) {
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
    m_thread = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    return true;
}

void SystemBusSignalWatch::stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_thread = {};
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
    self->m_callback(message);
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

void SystemBusSignalWatch::run(std::stop_token stop) {
    sd_bus* bus = m_bus.get();
    StopWait waiter;
    while (!stop.stop_requested()) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            // The bus went away (it does not come back without a restart of
            // the machine's bus, and the program then goes by its schedule).
            return;
        }
        if (processed > 0) {
            continue;
        }
        std::uint64_t wakeUs = UINT64_MAX;
        sd_bus_get_timeout(bus, &wakeUs);
        const int events = sd_bus_get_events(bus);
        std::string error;
        const WaitResult waited =
            waiter.wait(sd_bus_get_fd(bus), static_cast<short>(std::max(events, 0)),
                        deadlineFor(wakeUs), stop, error);
        if (waited == WaitResult::Cancelled || waited == WaitResult::Failed) {
            return;
        }
    }
}

} // namespace quorvex
