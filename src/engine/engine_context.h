#pragma once
// The state the whole process shares: the server list, the drift statistics,
// the flags, the status message, the locks, and the platform services. The
// application owns one; tests build their own. Nothing here is global.

#include "config/drift_statistics.h"
#include "config/server_list.h"
#include "engine/clock_step_ledger.h"
#include "engine/last_update.h"
#include "engine/query_slot.h"
#include "engine/status_text.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace quorvex {

class SystemClock;
class Network;
class Question;
class EventSink;
class CycleControl;
class TimeServiceWatch;
class EventLoop;
class BackgroundTask;
class ClockDiscipline;

struct EngineServices {
    EventLoop& loop;
    SystemClock& clock;
    Network& network;
    Question& question;
    EventSink& events;
};

class EngineContext {
public:
    explicit EngineContext(EngineServices services);
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    EventLoop& loop() const { return m_services.loop; }
    SystemClock& clock() const { return m_services.clock; }
    Network& network() const { return m_services.network; }
    Question& question() const { return m_services.question; }

    // printf-style event, posted to the event sink (never fails).
    void postEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // printf-style status message.
    template <typename... Args> void setStatusText(const char* format, Args... args) {
        statusText.set(format, args...);
    }

    ServerList serverList;
    DriftStatistics driftStatistics;
    StatusText statusText;
    LastUpdate lastUpdate;
    // Our own steps of the wall clock, real or simulated.
    ClockStepLedger clockSteps;

    std::atomic<bool> updateRequested{false};
    std::atomic<bool> manualUpdate{false};
    std::atomic<bool> cycleRunning{false};
    std::atomic<bool> cycleFinished{false};
    // A set may bring up the system's password dialog even in an update the
    // user did not start this time (quorvex-sync run from a terminal).
    std::atomic<bool> passwordDialogAllowed{false};
    // The question about the system's automatic synchronisation comes once a run.
    std::atomic<bool> systemSyncQuestionAsked{false};

    // NTP timestamps are read in the era that places them at or after this
    // time, seconds since 1970 (the day before the build's). Set before any
    // query starts.
    std::int64_t ntpEraStart;
    // The clock is only simulated: records of corrections are not kept and
    // events say so. Set before any query starts.
    bool dryRun = false;
    // Where NTS keys and cookies are kept between runs, one file per server;
    // empty: nowhere, each query exchanges keys afresh. Set before any query starts.
    std::filesystem::path ntsStateFolder;

    // Where this process keeps the clock itself (it may adjust it, and this
    // is no dry run): small offsets are slewed and the clock's frequency
    // corrected. None: every correction is a step. Set before any query starts.
    ClockDiscipline* discipline = nullptr;

    // The largest correction applied without a question, seconds; 0 = no limit.
    std::atomic<std::uint32_t> correctionLimit{0};

    // One query works at a time, whichever of the cycle or the server test started it.
    QuerySlot querySlot;

    // Tells the tray icon whether an update succeeded; may be called from any thread.
    void setTrayIconState(bool synchronized);
    void setTrayIconHandler(std::function<void(bool)> handler);

    // What finds other programs that keep the clock; none (the default, and
    // what tests get) finds nothing. Set before the first update.
    void setTimeServiceWatch(TimeServiceWatch* watch);
    // Asks the watch beside the loop, tells a newly found time service once
    // in the status line and the event log, then calls done on the loop.
    // Null (and done is not called) when there is no watch to ask.
    std::unique_ptr<BackgroundTask> startTimeServiceCheck(std::function<void()> done);
    // What the last check found keeping the clock besides this program; empty: nothing.
    const std::string& otherTimeService() const { return m_reportedTimeService; }

    // Reports a failed save once in the status message and on standard error.
    void reportSaveError(const char* format, const std::string& reason);

private:
    EngineServices m_services;
    std::mutex m_trayMutex;
    std::function<void(bool)> m_trayHandler;
    void noteTimeService(const std::string& found);

    TimeServiceWatch* m_timeServiceWatch = nullptr;
    std::string m_reportedTimeService; // the last one told; empty: none
};

} // namespace quorvex
