#pragma once
// The time service: what keeps the clock between the user's visits, without
// a window. It owns the schedule (the fixed or adaptive interval, shortened
// while the clock's frequency is being learned), the tries after a failure,
// the updates the network's return and a wake-up ask for, saving the records
// after each update, the drift history and the log file's retention. It
// sleeps on the event loop between its timers and the system's events, and
// never ticks.
//
// It is also the one model of the service's state that its faces show and
// edit: the status message, the servers and their records, the update and
// log settings, the statistics, the drift history, the events and the next
// update. Its observers hear of every change on the loop; its changes are
// checked as the window's pages check them and saved through the stores, so
// that other running copies' edits are merged, not overwritten. The service
// runs it behind its bus interface; a window without a service of its own
// may run it in process.

#include "config/drift_history.h"
#include "config/drift_statistics.h"
#include "config/log_settings.h"
#include "config/query_status.h"
#include "config/server_record.h"
#include "config/update_settings.h"
#include "engine/cycle_control.h"
#include "engine/last_update.h"
#include "engine/query_trace.h"
#include "engine/update_triggers.h"
#include "platform/event_loop.h"
#include "platform/system_events.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class EngineContext;
class EventLog;
class ClockFrequencyFile;
class SettingsStore;
class RecordsStore;
class TimeServiceObserver;
class TimeQuery;
struct ServerEdit;

class TimeService {
public:
    struct Parts {
        EngineContext& context;
        // The "Update" section in effect; read when the interval is computed,
        // replaced by setUpdateSettings.
        UpdateSettings& settings;
        EventLog& eventLog;
        // Where corrections that set the clock are kept for the chart; none: nowhere.
        DriftHistory* driftHistory = nullptr;
        // Where the clock's frequency is kept across restarts, when the
        // context has a discipline; none: nowhere.
        ClockFrequencyFile* frequencyFile = nullptr;
        // Where the "Update" and "Status" sections are saved; none: changes
        // hold only while this runs.
        SettingsStore* settingsStore = nullptr;
        // Where the server list and the statistics are saved, merged with
        // what other copies saved; none: changes hold only while this runs.
        RecordsStore* records = nullptr;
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

    // A change asked of the service: done, or why not.
    struct ChangeResult {
        enum class Kind {
            Done,
            Invalid,  // a value the window would refuse; nothing changed
            NotFound, // no server of that name
            NotSaved, // it holds while the service runs, but the file refused it
            Busy,     // a server test is under way already
        };
        Kind kind = Kind::Done;
        std::string message; // the words the window would show; empty when done
        // NotSaved: the file's own words for why it was not written.
        std::string reason;
        bool done() const { return kind == Kind::Done; }
    };
    // What one server test found, as the Servers page's test shows it.
    struct TestOutcome {
        QueryStatus status = QueryStatus::Unreachable;
        bool handled = false; // the reply corrected the clock
        // The offset's magnitude, whole seconds and the ms beyond them.
        std::int32_t offsetSeconds = 0;
        std::uint16_t offsetMilliseconds = 0;
        bool localClockBehind = false;
        bool replyEvaluated = false; // offset and delay below are meaningful
        double offset = 0.0;         // s; positive: the server is ahead
        double delay = 0.0;          // s, the round trip less the server's time
        std::string clockSetMessage; // the refusal of the set, in the status line's words
        std::vector<QueryStepReport> steps;
    };
    using TestDone = std::function<void(const TestOutcome&)>;
    struct TestStart {
        ChangeResult result;
        // The test under way (when result is done); destroying it withdraws
        // the test: its query stops and is reported, done is never called.
        EventLoop::Handle test;
    };
    // Whether this service's updates may start. Two programs that correct
    // one clock undo each other's corrections: while another time service
    // keeps it, or while the user chooses who keeps it, the schedule, the
    // tries after a failure and the network's return start nothing here.
    enum class Updates {
        Run,  // updates start as they fall due
        Wait, // an update asked for meanwhile waits, and starts on Run
        Drop, // an update asked for meanwhile is dropped
    };
    enum class ClockMode {
        Disciplined, // this process slews the clock and corrects its frequency
        Steps,       // every correction is a step through the system's time service
        DryRun,      // nothing reaches the clock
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
    bool started() const { return m_started; }
    // An update now, stopping one under way. One the user started may ask
    // the large-correction question.
    void updateNow(bool userStarted);
    // The settings file was read again (its "Update" section is in the
    // settings, its "Status" section in the event log): what changed takes
    // effect (a new interval from now), and what other copies saved of the
    // servers and statistics is taken up.
    void settingsChanged();
    // A change of the system's state (network, clock, sleep).
    void notify(SystemEvent event);
    // Run at first. Going back to Run starts the update that waited, unless
    // one runs already; Drop forgets it (and that the user asked for it).
    void setUpdates(Updates updates);
    Updates updates() const { return m_updates; }

    // Observers are told of changes until removed; they must outlive that.
    void addObserver(TimeServiceObserver& observer);
    void removeObserver(TimeServiceObserver& observer);
    // The status message was set: from any thread (the owner's status
    // handler calls it). Observers hear of it on the loop.
    void statusTextChanged();

    // The state, as the pages show it.
    std::string statusText() const;
    bool updateRunning() const;
    // When the next timed update is due, seconds since 1970 UTC on the
    // program's clock; a planned try after a failure when that comes first.
    std::int64_t nextUpdateUtc() const;
    // The last update's outcome; none before the first.
    std::optional<UpdateOutcome> lastUpdate() const;
    // In priority order, with their records.
    std::vector<ServerRecord> servers() const;
    const UpdateSettings& updateSettings() const { return m_parts.settings; }
    LogSettings logSettings() const;
    DriftFigures statistics() const;
    // The wait before the next timed update, from its start, s.
    std::uint32_t currentInterval() const { return m_intervalSeconds; }
    // Oldest first; empty without a history.
    std::vector<DriftSample> driftHistory() const;
    // Newest first, as the log file holds the lines.
    std::vector<std::string> events() const;
    ClockMode clockMode() const;
    // The kernel's frequency correction, ppm (positive: the clock is sped
    // up); 0 where the clock is not disciplined.
    double frequencyPpm() const;
    const UpdateTriggers& triggers() const { return *m_triggers; }

    // Changes, checked as the pages check them, applied at once and saved.
    // Adds a server or changes the one of the edit's name.
    ChangeResult setServer(const ServerEdit& edit);
    ChangeResult removeServer(const std::string& name);
    // Applies the server as setServer does, then runs one query of it that
    // sets the clock, as the Servers page's test does; done is called on the
    // loop when it has ended. One test at a time.
    TestStart testServer(const ServerEdit& server, TestDone done);
    // The whole "Update" section; the schedule follows from now.
    ChangeResult setUpdateSettings(const UpdateSettings& settings);
    // The "Status" section.
    ChangeResult setLogSettings(const LogSettings& settings);
    // "Clear All Statistics": the statistics, here and in the file, and the
    // drift history; the cleared interval is 0, so an update follows at once.
    ChangeResult clearStatistics();
    // "Clear All Events": the event list and the log file.
    ChangeResult clearEvents();

private:
    // False when the updates are held (see setUpdates).
    bool startCycle();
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
    // Tells the observers what changed since they were last told.
    void publishChanges();
    // publishChanges at the loop's next turn, once however often asked; any thread.
    void publishSoon();
    template <typename F> void tellObservers(F&& tell);
    ChangeResult saveRecords();
    void testEnded(std::uint64_t id);
    void withdrawTest(std::uint64_t id);

    // What the observers were last told, to tell only changes.
    struct Published {
        std::string status;
        std::uint64_t eventsGeneration = 0;
        std::vector<std::string> events;
        std::vector<ServerRecord> servers;
        UpdateSettings updateSettings;
        LogSettings logSettings;
        DriftFigures statistics;
        std::uint32_t interval = 0;
        double frequencyPpm = 0.0;
        std::int64_t nextUpdate = 0;
        std::uint64_t driftHistoryRevision = 0;
    };
    struct RunningTest {
        std::uint64_t id = 0;
        std::unique_ptr<TimeQuery> query;
        TestDone done;
    };
    class TestRegistration;

    Parts m_parts;
    Hooks m_hooks;
    CycleControl m_cycles;
    std::shared_ptr<UpdateTriggers> m_triggers;
    std::uint64_t m_seenOutcome = 0;
    std::uint32_t m_intervalSeconds = 0;
    std::int64_t m_intervalEndsUs = 0; // on the loop's clock
    bool m_started = false;
    Updates m_updates = Updates::Run;
    // An update was asked for while Wait held them.
    bool m_updateWaiting = false;
    EventLoop::Handle m_intervalTimer;
    EventLoop::Handle m_triggerTimer;
    EventLoop::Handle m_rewriteTimer;
    EventLoop::Handle m_lookSoon;

    std::vector<TimeServiceObserver*> m_observers;
    Published m_published;
    // The "Update" section the schedule was last computed from.
    UpdateSettings m_applied;
    bool m_updating = false;
    std::uint64_t m_driftHistoryRevision = 0;
    std::unique_ptr<RunningTest> m_test;
    std::unique_ptr<RunningTest> m_endedTest; // goes at the loop's next turn
    EventLoop::Handle m_endedTestTimer;
    std::uint64_t m_nextTestId = 1;
    // Expires with this object: work posted from other threads checks it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::atomic<bool> m_publishPosted{false};
};

} // namespace quorvex
