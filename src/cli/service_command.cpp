#include "cli/service_command.h"

#include "cli/headless_app.h"
#include "cli/service_bus.h"
#include "cli/stop_signals.h"
#include "engine/time_service.h"
#include "platform/linux/file_change_watch.h"
#include "platform/linux/sd_event_loop.h"
#include "platform/system_events.h"

#include <memory>
#include <string>
#include <systemd/sd-daemon.h>
#include <vector>

namespace quorvex::cli {

namespace {

// Starts the system's watchers on the loop; each event goes to the time
// service at once. Tells once which ones watch.
std::vector<std::unique_ptr<SystemEventSource>> startEventSources(HeadlessApp& app, EventLoop& loop,
                                                                  TimeService& service) {
    auto sources = makeSystemEventSources(app.systemBusAddress());
    std::string watching;
    std::string missing;
    for (const auto& source : sources) {
        const bool started =
            source->start(loop, [&service](SystemEvent event) { service.notify(event); });
        std::string& list = started ? watching : missing;
        list += (list.empty() ? "" : ", ") + source->name();
    }
    app.printError(SD_INFO, "watching for changes: " + (watching.empty() ? "none" : watching) +
                                (missing.empty() ? "" : " (not available: " + missing + ")"));
    return sources;
}

} // namespace

int runService(const CommandLine& line, SdEventLoop& loop, const ProcessEnvironment& environment) {
    HeadlessApp app(line, environment, loop);
    if (!app.load()) {
        return 2;
    }
    app.loadRecords();
    if (app.context().serverList.size() == 0) {
        app.printError(SD_WARNING, "no time servers are configured; add one with --add");
    }

    int signal = 0;
    {
        // The service sleeps on the loop between its timers (the next update,
        // a try after a failure, the log's retention), the system's events,
        // a change of the settings file and the stop signals; nothing ticks.
        TimeService::Hooks hooks;
        // With the servers as they are stored: edits made with --add and
        // --remove meanwhile included.
        hooks.refreshRecords = [&app] { app.refreshRecords(); };
        // After every update, so that a crash loses no counters.
        hooks.saveRecords = [&app] { app.saveRecords(true); };
        // systemctl status shows how the last update went.
        hooks.updateEnded = [&app] {
            const std::string status = "STATUS=" + app.context().statusText.text();
            sd_notify(0, status.c_str());
        };
        hooks.logError = [&app](const std::string& error) { app.reportLogError(error); };
        TimeService service(TimeService::Parts{app.context(), app.updateSettings(), app.eventLog(),
                                               &app.driftHistory(), &app.frequencyFile(),
                                               &app.settingsStore(), &app.records()},
                            std::move(hooks));
        // The status message goes to the journal and to the bus alike.
        app.setStatusListener([&service] { service.statusTextChanged(); });
        const auto sources = startEventSources(app, loop, service);
        // The window's way in. A dry run serves it too, so that a window (or a
        // test) can drive a service that never touches the clock.
        ServiceBus bus(service, loop, app.systemBusAddress(),
                       [&app](const char* priority, const std::string& text) {
                           app.printError(priority, text);
                       });
        bus.start();
        const FileChangeWatch settingsWatch(loop, settingsPath(line, environment), [&] {
            if (app.reloadSettings()) {
                service.settingsChanged();
            }
        });
        const auto signals = loop.watchSignals(stopSignals(), [&](int received) {
            signal = received;
            loop.exit(0);
        });

        // Type=notify: systemd counts the service as started from here on.
        sd_notify(0, "READY=1\nSTATUS=Waiting for the first update.");
        service.start();
        loop.run();
        sd_notify(0, "STOPPING=1");
        for (const auto& source : sources) {
            source->stop();
        }
        service.stop();
        app.setStatusListener(nullptr);
    }
    app.printError(SD_NOTICE, "signal " + std::to_string(signal) + ", stopping");
    const bool recordsSaved = app.saveRecords(true);
    const bool logSaved = app.saveLog();
    return recordsSaved && logSaved ? 0 : 1;
}

} // namespace quorvex::cli
