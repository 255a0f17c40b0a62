/*
 * Appends each posted message under a mutex, so posts from any thread are kept in arrival order.
 * messages() returns a copy taken under the lock, and count() matches whole strings exactly.
 */
#include "support/recording_event_sink.h"

#include <algorithm>

namespace quorvex::testing {

void RecordingEventSink::postMessage(const std::string& message) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
}

std::vector<std::string> RecordingEventSink::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

bool RecordingEventSink::contains(const std::string& message) const {
    return count(message) > 0;
}

std::size_t RecordingEventSink::count(const std::string& message) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count(m_messages.begin(), m_messages.end(), message));
}

} // namespace quorvex::testing
