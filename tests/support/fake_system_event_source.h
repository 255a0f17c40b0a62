#pragma once
// A network, clock and sleep watcher the test drives by hand: emit() calls the
// handler on the caller's thread, which stands for the loop's.

#include "platform/system_events.h"

#include <mutex>

namespace quorvex::testing {

class FakeSystemEventSource : public SystemEventSource {
public:
    // The loop is not needed: the test's own thread is the loop's.
    bool start(EventLoop& loop, Handler handler) override;
    bool start(Handler handler);
    void stop() override;
    std::string name() const override { return "fake"; }

    // False when the source is not started.
    bool emit(SystemEvent event);

private:
    std::mutex m_mutex;
    Handler m_handler;
};

} // namespace quorvex::testing
