#include "cli/sync_command.h"

#include "cli/headless_app.h"
#include "cli/signal_watcher.h"
#include "engine/cycle_control.h"

#include <chrono>
#include <cstdio>

namespace quorvex::cli {

int runSync(const CommandLine& line, SignalWatcher& signals,
            const ProcessEnvironment& environment) {
    HeadlessApp app(line, environment);
    if (!app.load()) {
        return 2;
    }
    const bool ownServers = !line.servers.empty();
    if (ownServers) {
        if (const std::string complaint = app.useServers(line.servers); !complaint.empty()) {
            std::fprintf(stderr, "quorvex-sync: %s\nTry 'quorvex-sync --help'.\n",
                         complaint.c_str());
            return 2;
        }
    } else {
        app.loadRecords();
    }
    if (app.context().serverList.size() == 0) {
        std::fprintf(stderr, "quorvex-sync: no time servers are configured; add one with --add "
                             "or name one with --server\n");
    }

    bool interrupted = false;
    std::optional<bool> succeeded;
    // The cycle's end wakes the wait below at once.
    app.context().cycleEndedListener = [&signals] { signals.wake(); };
    {
        CycleControl cycles(app.context());
        cycles.startSyncCycle();
        // The cycle keeps its own deadlines; this loop only watches for its end
        // and for a request to stop. The time-out is a safety net, not a pace.
        while (!cycles.cycleEnded()) {
            if (signals.wait(std::chrono::seconds(10))) {
                interrupted = true;
                break;
            }
        }
        succeeded = cycles.lastCycleSucceeded();
        cycles.stopSyncCycle();
    }
    if (interrupted) {
        std::fprintf(stderr, "quorvex-sync: interrupted; the update was stopped\n");
    }

    // The stored list is neither used nor saved when the servers came from the command line.
    const bool recordsSaved = app.saveRecords(!ownServers);
    const bool logSaved = app.saveLog();
    const bool success = !interrupted && succeeded.value_or(false);
    if (line.json) {
        app.printJsonSummary(success, interrupted);
    } else {
        app.printDryRunSummary(success);
    }
    // A save that failed was told; the exit status tells it too.
    return success && recordsSaved && logSaved ? 0 : 1;
}

} // namespace quorvex::cli
