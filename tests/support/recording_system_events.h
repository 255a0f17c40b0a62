#pragma once
// Collects the events a SystemEventSource reports on its own thread, for a
// test to wait for and read.

#include "platform/system_events.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace quorvex::testing {

class RecordingSystemEvents {
public:
    // The handler to give to start(); it must not outlive this object.
    SystemEventSource::Handler handler();

    // Waits until count events have come, or the timeout passes; true when they came.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<SystemEvent> events() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SystemEvent> m_events;
};

} // namespace quorvex::testing
