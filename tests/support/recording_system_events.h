#pragma once
// Collects the events a SystemEventSource reports on the loop's thread; the
// test waits for them by running the loop.

#include "platform/linux/sd_event_loop.h"
#include "platform/system_events.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvex::testing {

class RecordingSystemEvents {
public:
    explicit RecordingSystemEvents(SdEventLoop& loop) : m_loop(loop) {}

    // The handler to give to start(); it must not outlive this object. It
    // may be told to stop its source at an event (stopAfter).
    SystemEventSource::Handler handler();
    // The handler stops this source after the count-th event it records.
    void stopAfter(std::size_t count, SystemEventSource& source);

    // Runs the loop until count events have come, or the timeout passes; true
    // when they came.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout);
    // Runs the loop for this long, recording what comes.
    void runFor(std::chrono::milliseconds span) { waitForCount(SIZE_MAX, span); }
    const std::vector<SystemEvent>& events() const { return m_events; }

private:
    SdEventLoop& m_loop;
    std::vector<SystemEvent> m_events;
    std::size_t m_target = SIZE_MAX;
    std::size_t m_stopAfter = SIZE_MAX;
    SystemEventSource* m_stopSource = nullptr;
};

} // namespace quorvex::testing
