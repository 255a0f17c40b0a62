#include "cli/service_command.h"

#include "cli/headless_app.h"
#include "cli/signal_watcher.h"
#include "config/adaptive_interval.h"
#include "engine/cycle_control.h"
#include "engine/update_timer.h"

#include <chrono>
#include <memory>
#include <string>
#include <systemd/sd-daemon.h>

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

private:
    HeadlessApp& m_app;
    UpdateSchedule m_schedule;
};

} // namespace

int runService(const CommandLine& line, SignalWatcher& signals) {
    HeadlessApp app(line);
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
        auto ticks = std::make_shared<ServiceTicks>(app);
        timer.subscribeTicks(ticks);

        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::milliseconds(UpdateTimer::PeriodMs);
        timer.start();
        // Type=notify: systemd counts the service as started from here on.
        sd_notify(0, "READY=1\nSTATUS=Waiting for the first update.");
        auto nextTick = Clock::now() + period;
        for (;;) {
            const auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
            if (const auto received = signals.wait(remaining)) {
                signal = *received;
                break;
            }
            const auto now = Clock::now();
            if (now < nextTick) {
                continue;
            }
            if (app.context().updateRequested.load()) {
                // A cycle starts now: with the servers as they are stored,
                // edits made with --add and --remove meanwhile included.
                app.refreshRecords();
            }
            timer.onTick(TickSubscriber::EveryTick);
            nextTick += period;
            if (nextTick <= now) {
                nextTick = now + period; // the process was held up: no burst of ticks
            }
        }
        sd_notify(0, "STOPPING=1");
        cycles.stopSyncCycle();
    }
    app.printError(SD_NOTICE, "signal " + std::to_string(signal) + ", stopping");
    const bool recordsSaved = app.saveRecords(true);
    const bool logSaved = app.saveLog();
    return recordsSaved && logSaved ? 0 : 1;
}

} // namespace quorvex::cli
