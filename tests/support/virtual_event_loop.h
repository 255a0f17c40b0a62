#pragma once
// The event loop in virtual time: nothing waits for real time to pass. When
// nothing is ready, the loop moves its clock (and the fake clock it was given)
// straight to the next timer, so a test runs a simulated day in seconds. Work
// that helper threads do for the loop is waited for in real time first, so
// the simulation never races them.

#include "platform/event_loop.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quorvex::testing {

class VirtualEventLoop : public EventLoop {
public:
    // Moves the clocks the engine reads by the given step, µs; called before
    // the timers that fall due then run.
    using Advance = std::function<void(std::chrono::microseconds)>;

    explicit VirtualEventLoop(Advance advance = {}, std::int64_t startUs = 1'000'000);
    ~VirtualEventLoop() override;

    std::int64_t nowUs() const override;
    Handle addTimer(std::chrono::microseconds delay, Callback callback) override;
    // Descriptors have no place in virtual time; a test that needs one uses a real loop.
    Handle watchReadable(int fd, Callback callback) override;
    std::shared_ptr<Poster> poster() override;
    void beginExternalWork() override;
    void endExternalWork() override;

    // Runs what is ready now without moving time.
    void runReady();
    // Runs for the given span of virtual time, moving from timer to timer.
    void runFor(std::chrono::microseconds span);
    // Runs until done() holds or the span has passed; returns done().
    bool runUntil(const std::function<bool()>& done, std::chrono::microseconds span);
    // The number of timers waiting.
    std::size_t pendingTimers() const { return m_timers.size(); }
    // How many times the loop moved its clock: the wake-ups a real loop would have had.
    std::uint64_t wakeUps() const { return m_wakeUps; }

private:
    class TimerRegistration;
    class QueuePoster;
    struct Timer {
        std::uint64_t id;
        Callback callback;
    };

    // Runs one posted callback or one due timer; false when none was ready.
    bool runOne();
    // Waits in real time while helper threads work and nothing was posted.
    void waitForHelpers();
    void cancel(std::uint64_t id);

    Advance m_advance;
    std::int64_t m_nowUs;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_wakeUps = 0;
    // Due time (µs) and a sequence number, so that timers due together run in
    // the order they were added.
    std::multimap<std::pair<std::int64_t, std::uint64_t>, Timer> m_timers;
    std::shared_ptr<QueuePoster> m_poster;
};

} // namespace quorvex::testing
