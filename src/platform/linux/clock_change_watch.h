#pragma once
// The kernel's word that the wall clock was set (by anyone, this program
// included) or that the machine resumed: a CLOCK_REALTIME timerfd armed far in
// the future with TFD_TIMER_CANCEL_ON_SET, whose read fails with ECANCELED
// whenever the realtime clock jumps against the monotonic one. Gradual
// slewing does not count.

#include "platform/system_events.h"

namespace quorvex {

class ClockChangeWatch : public SystemEventSource {
public:
    ClockChangeWatch() = default;
    ~ClockChangeWatch() override;
    ClockChangeWatch(const ClockChangeWatch&) = delete;
    ClockChangeWatch& operator=(const ClockChangeWatch&) = delete;

    // False when the timer cannot be made or armed. A second start while
    // watching changes nothing.
    bool start(EventLoop& loop, Handler handler) override;
    void stop() override;
    std::string name() const override { return "clock"; }

private:
    void readTimer();

    int m_timer = -1;
    Handler m_handler;
    EventLoop::Handle m_watch;
};

} // namespace quorvex
