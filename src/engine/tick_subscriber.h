#pragma once

namespace quorvex {

// Receives the update timer's notifications: identifier 1 on every tick,
// identifier 2 once after a cycle ended (delivered before that tick's 1).
// Delivery must not wait for the receiver: a window posts it to itself.
class TickSubscriber {
public:
    static constexpr int EveryTick = 1;
    static constexpr int CycleEnded = 2;

    virtual ~TickSubscriber() = default;
    virtual void postTimer(int identifier) = 0;
};

} // namespace quorvex
