/*
 * The handler records each event, stops the chosen source when the count reaches m_stopAfter, and
 * exits the loop once m_target events have come. waitForCount sets that target, runs the loop with
 * a timeout timer, and then resets the target to SIZE_MAX.
 */
#include "support/recording_system_events.h"

namespace quorvex::testing {

SystemEventSource::Handler RecordingSystemEvents::handler() {
    return [this](SystemEvent event) {
        m_events.push_back(event);
        if (m_stopSource != nullptr && m_events.size() == m_stopAfter) {
            m_stopSource->stop();
        }
        if (m_events.size() >= m_target) {
            m_loop.exit(0);
        }
    };
}

void RecordingSystemEvents::stopAfter(std::size_t count, SystemEventSource& source) {
    m_stopAfter = count;
    m_stopSource = &source;
}

bool RecordingSystemEvents::waitForCount(std::size_t count, std::chrono::milliseconds timeout) {
    // When enough events are already recorded, the loop is not run at all.
    if (m_events.size() < count) {
        m_target = count;
        const auto limit = m_loop.addTimer(timeout, [this] { m_loop.exit(0); });
        m_loop.run();
        m_target = SIZE_MAX;
    }
    return m_events.size() >= count;
}

} // namespace quorvex::testing
