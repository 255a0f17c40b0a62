#include "cli/sync_command.h"

#include "cli/headless_app.h"
#include "cli/stop_signals.h"
#include "engine/cycle_control.h"
#include "platform/linux/sd_event_loop.h"

#include <cstdio>

namespace quorvex::cli {

int runSync(const CommandLine& line, SdEventLoop& loop, const ProcessEnvironment& environment) {
    HeadlessApp app(line, environment, loop);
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
    {
        CycleControl cycles(app.context());
        // The cycle keeps its own deadlines; the loop only waits for its end
        // or a request to stop.
        cycles.setCycleEndedHandler([&loop] { loop.exit(0); });
        const auto signals = loop.watchSignals(stopSignals(), [&loop, &interrupted](int) {
            interrupted = true;
            loop.exit(0);
        });
        cycles.startSyncCycle();
        if (!cycles.cycleEnded()) {
            loop.run();
        }
        succeeded = cycles.lastCycleSucceeded();
        cycles.stopSyncCycle();
    }
    if (interrupted) {
        std::fprintf(stderr, "quorvex-sync: interrupted; the update was stopped\n");
    }
    app.noteCorrection();
    if (!interrupted) {
        app.explainRefusal();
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
