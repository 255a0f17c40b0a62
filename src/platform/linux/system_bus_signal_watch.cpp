// One sd-bus connection with one signal match, processed on a jthread that
// waits in StopWait for the bus's descriptor and the bus's own timeout.

#include "platform/linux/system_bus_signal_watch.h"

#include "platform/posix/stop_wait.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>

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
    m_bus.reset();
    m_callback = nullptr;
}

int SystemBusSignalWatch::onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SystemBusSignalWatch*>(userdata);
    self->m_callback(message);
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
