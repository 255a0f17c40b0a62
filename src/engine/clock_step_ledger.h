#pragma once
// The steps this program made to the wall clock, so that a jump of the wall
// clock can be told apart from our own corrections. A step is entered before
// the clock is set and closed when the set has ended; a reading taken while
// one is open, or across one, cannot be judged and is skipped.

#include <cstdint>
#include <mutex>

namespace quorvex {

class ClockStepLedger {
public:
    struct Snapshot {
        std::uint64_t generation = 0; // changes whenever a step opens or closes
        bool stepOpen = false;
        std::int64_t totalUs = 0; // sum of the steps made, µs; positive: forwards
    };

    // A step is about to be made.
    void open();
    // The step has ended: appliedUs is what it moved the clock (0 when refused).
    void close(std::int64_t appliedUs);
    Snapshot snapshot() const;

private:
    mutable std::mutex m_mutex;
    Snapshot m_state;
    int m_open = 0; // steps under way (the window's server test may run beside a cycle)
};

} // namespace quorvex
