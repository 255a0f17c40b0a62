#pragma once
// The kernel's word that the wall clock was set (by anyone, this program
// included) or that the machine resumed: a CLOCK_REALTIME timerfd armed far in
// the future with TFD_TIMER_CANCEL_ON_SET, whose read fails with ECANCELED
// whenever the realtime clock jumps against the monotonic one. Gradual
// slewing does not count.

#include "platform/linux/descriptor_watch.h"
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
    bool start(Handler handler) override;
    // Must not be called from the handler.
    void stop() override;
    std::string name() const override { return "clock"; }

private:
    // Reads the timer; false when it failed.
    static bool readTimer(int timer, std::stop_token stop, const Handler& handler);

    DescriptorWatch m_watch;
};

} // namespace quorvex
