#pragma once
// What starts an update besides the schedule: another try soon after an
// update failed on every server, the network's return after a time without a
// route to any server, and a wake-up from sleep. Also tells in the event log
// when the wall clock jumped without an update of ours. Runs on the tick;
// the system's event sources only leave a note here, from their own threads.

#include "engine/clock_jump_detector.h"
#include "engine/retry_backoff.h"
#include "engine/route_check.h"
#include "engine/tick_subscriber.h"
#include "platform/system_events.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvex {

class EngineContext;

class UpdateTriggers : public TickSubscriber {
public:
    // After a route appears, before the update: addresses and name servers
    // usually follow the route within it, µs.
    static constexpr std::int64_t NetworkSettleUs = 1'000'000;
    // After a wake-up, before the routes are looked at: the network manager
    // takes down what did not survive the sleep, µs.
    static constexpr std::int64_t ResumeSettleUs = 2'000'000;
    // Shorter sleeps are not told, µs.
    static constexpr std::int64_t SleepThresholdUs = 1'000'000;
    // Smaller jumps of the wall clock are not told, µs.
    static constexpr std::int64_t JumpThresholdUs = 2'000'000;

    explicit UpdateTriggers(EngineContext& context);

    // From any thread; taken up at the next tick.
    void notify(SystemEvent event);
    // On the tick's thread: every tick looks at the clocks, the routes when
    // they may have changed, and the tries that are due; the cycle's end plans
    // the next try after a failure.
    void postTimer(int identifier) override;
    // For a process that sleeps instead of ticking: how long until a tick
    // has something to do here; empty when only an event, or the end of the
    // running cycle, can bring work.
    std::optional<std::chrono::milliseconds> timeUntilWork() const;
    // The next try after a failure, seconds since 1970 UTC; empty: none planned.
    std::optional<std::int64_t> nextRetryUtc() const;

private:
    void cycleEnded();
    void tick();
    // Reads the clocks and tells a sleep or a jump; the monotonic time, µs.
    std::int64_t observeClocks();
    void wokeUp(std::int64_t nowUs);
    void lookAtRoutes(std::int64_t nowUs, bool resumeDue);
    bool lastUpdateStale() const;
    std::int64_t monotonicNowUs() const;

    EngineContext& m_context;
    RouteCheck m_routes;
    RetryBackoff m_backoff;
    ClockJumpDetector m_jumps;

    std::atomic<bool> m_networkChanged{false};
    std::atomic<bool> m_resumed{false};

    // Tick thread only; times are monotonic µs.
    std::uint64_t m_seenOutcome = 0;           // sequence of the last cycle end taken up
    std::optional<bool> m_hadRoute;            // empty until first looked at
    std::optional<std::int64_t> m_updateAtUs;  // an update the network or a wake-up asks for
    std::optional<std::int64_t> m_resumedAtUs; // a wake-up still waiting for its update
    bool m_resumeRoutesSeen = false;           // the routes were looked at since that wake-up
};

} // namespace quorvex
