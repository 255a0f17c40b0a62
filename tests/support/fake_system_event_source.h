#pragma once
// A network, clock and sleep watcher the test drives by hand: emit() calls the
// handler on the caller's thread, as a real source would on its own.

#include "platform/system_events.h"

#include <mutex>

namespace quorvex::testing {

class FakeSystemEventSource : public SystemEventSource {
public:
    bool start(Handler handler) override;
    void stop() override;
    std::string name() const override { return "fake"; }

    // False when the source is not started.
    bool emit(SystemEvent event);

private:
    std::mutex m_mutex;
    Handler m_handler;
};

} // namespace quorvex::testing
