#include "support/recording_system_events.h"

namespace quorvex::testing {

SystemEventSource::Handler RecordingSystemEvents::handler() {
    return [this](SystemEvent event) {
        // Told under the lock: a waiter that returns (and may destroy this)
        // cannot do so while the handler still touches it.
        const std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    };
}

bool RecordingSystemEvents::waitForCount(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
}

std::vector<SystemEvent> RecordingSystemEvents::events() const {
    const std::lock_guard lock(m_mutex);
    return m_events;
}

} // namespace quorvex::testing
