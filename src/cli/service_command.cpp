#include "cli/service_command.h"

#include "cli/headless_app.h"
#include "cli/stop_signals.h"
#include "config/adaptive_interval.h"
#include "engine/cycle_control.h"
#include "engine/update_timer.h"
#include "engine/update_triggers.h"
#include "platform/linux/file_change_watch.h"
#include "platform/linux/sd_event_loop.h"
#include "platform/system_events.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <systemd/sd-daemon.h>
#include <utility>
#include <vector>

namespace quorvex::cli {

namespace {

// What the Update and Status pages do on a tick, for a process without them:
// decide whether an update is due, keep the log file's retention, and save the
// records after every cycle so that a crash loses no counters.
class ServiceTicks : public TickSubscriber {
public:
    explicit ServiceTicks(HeadlessApp& app) : m_app(app) {
        const std::int32_t now = m_app.nowSeconds();
        m_schedule.start(now);
        computeUpdateInterval(m_app.updateSettings(), m_app.context().driftStatistics, now);
    }

    void postTimer(int identifier) override {
        EngineContext& context = m_app.context();
        if (identifier == CycleEnded) {
            m_app.saveRecords(true);
            // systemctl status shows how the last update went.
            const std::string status = "STATUS=" + context.statusText.text();
            sd_notify(0, status.c_str());
            return;
        }
        if (m_schedule.checkUpdateDue(m_app.updateSettings(), context.driftStatistics,
                                      m_app.nowSeconds())) {
            context.updateRequested.store(true);
        }
        // Nothing tells a rewrite that succeeded from one not yet due, so a
        // failure is told when it first happens (or changes).
        if (const auto error = m_app.eventLog().rewriteLogFileIfDue()) {
            m_app.reportLogError(error);
        }
    }

    // How long the service may sleep before this subscriber has work: the
    // next timed update or the log file's periodic rewrite, whichever is first.
    std::chrono::milliseconds timeUntilWork() {
        const std::int64_t dueAt = std::int64_t{m_schedule.intervalStart()} +
                                   m_app.context().driftStatistics.figures().UpdateSpan;
        const std::int64_t untilDue = std::max<std::int64_t>(dueAt - m_app.nowSeconds(), 0);
        // The rewrite is due every 20 minutes; waking at that pace costs
        // three wake-ups an hour and keeps the log file's retention.
        const std::int64_t seconds = std::min<std::int64_t>(untilDue, 20 * 60);
        // A second past the due time, since checkUpdateDue compares whole seconds.
        return std::chrono::seconds(seconds + (untilDue == seconds ? 1 : 0));
    }

    // After a settings change: the new "Update" section applies from now.
    void settingsChanged() {
        computeUpdateInterval(m_app.updateSettings(), m_app.context().driftStatistics,
                              m_app.nowSeconds());
    }

private:
    HeadlessApp& m_app;
    UpdateSchedule m_schedule;
};

// Starts the system's watchers on the loop; each event is noted for the next
// tick, which runs at once. Tells once which ones watch.
std::vector<std::unique_ptr<SystemEventSource>> startEventSources(HeadlessApp& app, EventLoop& loop,
                                                                  UpdateTriggers& triggers,
                                                                  std::function<void()>& tick) {
    auto sources = makeSystemEventSources();
    std::string watching;
    std::string missing;
    for (const auto& source : sources) {
        const bool started = source->start(loop, [&triggers, &tick](SystemEvent event) {
            triggers.notify(event);
            tick();
        });
        std::string& list = started ? watching : missing;
        list += (list.empty() ? "" : ", ") + source->name();
    }
    app.printError(SD_INFO, "watching for changes: " + (watching.empty() ? "none" : watching) +
                                (missing.empty() ? "" : " (not available: " + missing + ")"));
    return sources;
}

} // namespace

int runService(const CommandLine& line, SdEventLoop& loop) {
    HeadlessApp app(line, loop);
    if (!app.load()) {
        return 2;
    }
    app.loadRecords();
    if (app.context().serverList.size() == 0) {
        app.printError(SD_WARNING, "no time servers are configured; add one with --add");
    }
    if (app.updateSettings().SynchronizeOnStartup != 0) {
        app.context().updateRequested.store(true);
    }

    int signal = 0;
    {
        CycleControl cycles(app.context());
        UpdateTimer timer(app.context(), cycles);
        // First, so that its note of the next try is in the status the
        // service reports when a cycle has ended.
        auto triggers = std::make_shared<UpdateTriggers>(app.context());
        timer.subscribeTicks(triggers);
        auto ticks = std::make_shared<ServiceTicks>(app);
        timer.subscribeTicks(ticks);

        // No fixed tick: the loop sleeps until the next update or rewrite is
        // due, a cycle ends, the settings file changes, the network, clock or
        // sleep watchers tell something, or a signal arrives, and then runs
        // one tick, which does whatever has become due.
        bool settingsChanged = false;
        EventLoop::Handle sleep;
        std::function<void()> tick;
        const auto sleepUntilWork = [&] {
            // A tick that found an update due starts it at the next tick: at once.
            auto until = app.context().updateRequested.load() ? std::chrono::milliseconds(0)
                                                              : ticks->timeUntilWork();
            if (const auto triggered = triggers->timeUntilWork()) {
                until = std::min(until, *triggered);
            }
            sleep = loop.addTimer(until, [&tick] { tick(); });
        };
        tick = [&] {
            if (std::exchange(settingsChanged, false) && app.reloadSettings()) {
                ticks->settingsChanged();
            }
            if (app.context().updateRequested.load()) {
                // A cycle starts now: with the servers as they are stored,
                // edits made with --add and --remove meanwhile included.
                app.refreshRecords();
            }
            timer.onTick(TickSubscriber::EveryTick);
            sleepUntilWork();
        };

        // A cycle's end is told at once, not at the next scheduled wake-up.
        app.context().cycleEndedListener = [poster = loop.poster(), &tick] {
            poster->post([&tick] { tick(); });
        };
        const auto sources = startEventSources(app, loop, *triggers, tick);
        const FileChangeWatch settingsWatch(loop, settingsPath(line), [&] {
            settingsChanged = true;
            tick();
        });
        const auto signals = loop.watchSignals(stopSignals(), [&](int received) {
            signal = received;
            loop.exit(0);
        });

        timer.start();
        // Type=notify: systemd counts the service as started from here on.
        sd_notify(0, "READY=1\nSTATUS=Waiting for the first update.");
        sleepUntilWork();
        loop.run();
        sd_notify(0, "STOPPING=1");
        for (const auto& source : sources) {
            source->stop();
        }
        sleep.reset();
        cycles.stopSyncCycle();
        app.context().cycleEndedListener = nullptr;
    }
    app.printError(SD_NOTICE, "signal " + std::to_string(signal) + ", stopping");
    const bool recordsSaved = app.saveRecords(true);
    const bool logSaved = app.saveLog();
    return recordsSaved && logSaved ? 0 : 1;
}

} // namespace quorvex::cli
