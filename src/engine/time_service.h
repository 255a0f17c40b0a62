#pragma once
// The time service: what keeps the clock between the user's visits, without
// a window. It owns the schedule (the fixed or adaptive interval, shortened
// while the clock's frequency is being learned), the tries after a failure,
// the updates the network's return and a wake-up ask for, saving the records
// after each update, the drift history and the log file's retention. It
// sleeps on the event loop between its timers and the system's events, and
// never ticks. The service runs it; so can anything else that keeps time
// without a window of its own.

#include "engine/cycle_control.h"
#include "engine/update_triggers.h"
#include "platform/event_loop.h"
#include "platform/system_events.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvex {

class EngineContext;
struct UpdateSettings;
class DriftHistory;
class EventLog;
class ClockFrequencyFile;

class TimeService {
public:
    struct Parts {
        EngineContext& context;
        // The "Update" section as loaded; read when the interval is computed.
        const UpdateSettings& settings;
        EventLog& eventLog;
        // Where corrections that set the clock are kept for the chart; none: nowhere.
        DriftHistory* driftHistory = nullptr;
        // Where the clock's frequency is kept across restarts, when the
        // context has a discipline; none: nowhere.
        ClockFrequencyFile* frequencyFile = nullptr;
    };
    struct Hooks {
        // Before each update: take up what other copies saved (servers added
        // meanwhile).
        std::function<void()> refreshRecords;
        // After each update: save the server list and the statistics.
        std::function<void()> saveRecords;
        // After each update, once the above ran (the service tells systemd).
        std::function<void()> updateEnded;
        // The log file's periodic rewrite failed; the reason.
        std::function<void(const std::string&)> logError;
    };

    TimeService(Parts parts, Hooks hooks);
    ~TimeService();
    TimeService(const TimeService&) = delete;
    TimeService& operator=(const TimeService&) = delete;

    // Starts the schedule from now; an update at once when the settings ask
    // for one at start-up.
    void start();
    // Stops the update under way (its query is withdrawn and reported).
    void stop();
    // An update now. One the user started may ask the large-correction question.
    void updateNow(bool userStarted);
    // The "Update" section changed: the new interval applies from now.
    void settingsChanged();
    // A change of the system's state (network, clock, sleep).
    void notify(SystemEvent event);

    bool updateRunning() const;
    // When the next timed update is due, seconds since 1970 UTC on the
    // program's clock; a planned try after a failure when that comes first.
    std::int64_t nextUpdateUtc() const;
    // The wait before the next timed update, from its start, s.
    std::uint32_t currentInterval() const { return m_intervalSeconds; }
    const UpdateTriggers& triggers() const { return *m_triggers; }

private:
    void startCycle();
    void cycleEnded();
    void scheduleNext(std::chrono::seconds wait);
    // The interval to the next timed update, s: the schedule's, shorter while
    // the clock's frequency is still being learned.
    std::chrono::seconds interval();
    void intervalEnded();
    // Runs the triggers' look at clocks, routes and tries; then their timer.
    void lookAround();
    void armTriggers();
    void rewriteLog();
    void noteOutcome();
    void keepFrequency();
    std::int32_t nowSeconds() const;

    Parts m_parts;
    Hooks m_hooks;
    CycleControl m_cycles;
    std::shared_ptr<UpdateTriggers> m_triggers;
    std::uint64_t m_seenOutcome = 0;
    std::uint32_t m_intervalSeconds = 0;
    std::int64_t m_intervalEndsUs = 0; // on the loop's clock
    bool m_started = false;
    EventLoop::Handle m_intervalTimer;
    EventLoop::Handle m_triggerTimer;
    EventLoop::Handle m_rewriteTimer;
    EventLoop::Handle m_lookSoon;
};

} // namespace quorvex
