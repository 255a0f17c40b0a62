#pragma once
// The application: owns the clock, the network, the settings file, the event
// log, the engine and the main window, starts them in order and ends them in
// order. Every way of ending the program (the tray's "E&xit", closing the
// window where there is no tray, SIGTERM, SIGINT, SIGHUP) takes the same
// orderly shut-down: stop the cycle, the pages save their settings and the
// log file, the server list and the drift statistics are saved.
//
// When the system's time service runs (it owns its name on the system bus),
// the window attaches to it instead: it runs no engine (no cycles, no
// schedule, no system watchers) and keeps no records or log file of its own;
// its pages show and edit the service's state. A window that stands alone
// attaches the same way when the service starts later: its engine ends as at
// shut-down (the pages save, the records are saved) and the window is built
// again over the service. A dry run always stands alone.

#include "app/app_services.h"
#include "app/autostart_entry.h"
#include "app/command_line.h"
#include "app/message_prompter.h"
#include "app/qt_event_loop.h"
#include "app/service_front.h"
#include "config/drift_history.h"
#include "config/records_store.h"
#include "config/settings_store.h"
#include "engine/engine_context.h"
#include "engine/update_timer.h"
#include "eventlog/event_log.h"
#include "main_frame/qt_question.h"
#include "platform/dry_run_clock.h"
#include "platform/other_time_service.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/process_environment.h"
#include "platform/system_events.h"
#include "platform/time_service_watch.h"
#include "tab_view/page_factory.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::ui {

class CMainFrame;
class ClockKeeperChoice;
class LocalFront;
class ServiceAppearance;
class SignalRelay;
class TrayIcon;
class DesktopNotifier;

class CTimeSyncApp : public QObject {
    Q_OBJECT

public:
    // Replacements for tests; empty members take the real thing.
    struct Hooks {
        std::function<std::unique_ptr<TrayIcon>()> makeTray;
        PageFactory makePages;
        // Where update notifications go; none: the desktop's notification service.
        std::function<std::unique_ptr<DesktopNotifier>()> makeNotifier;
        // What tells network, clock and sleep changes; none: the system's watchers.
        std::function<std::vector<std::unique_ptr<SystemEventSource>>()> makeEventSources;
        // The message boxes; none: real ones.
        std::function<std::unique_ptr<MessagePrompter>()> makePrompter;
        // Who else keeps the clock; none: the system's own look (on the test's bus, if given).
        std::function<std::unique_ptr<OtherTimeService>()> makeOtherTimeService;
    };

    // environment: where the default files are and which bus to ask.
    explicit CTimeSyncApp(CommandLine commandLine, Hooks hooks = {},
                          const ProcessEnvironment& environment = ProcessEnvironment::current());
    ~CTimeSyncApp() override;

    // Loads the records, builds and shows the main window (its first tick runs
    // at once) and the splash. False, with the reason on standard error, when
    // the program cannot start.
    bool start();
    // Runs the event loop until the program is asked to end, then shuts down.
    int exec();
    // Asks the program to end; the event loop returns and shut-down follows.
    void requestExit();
    // The orderly shut-down; runs once.
    void shutDown();

    // Takes up what the settings file holds now; edits and counts not yet
    // saved stay.
    void loadRecords();
    // One write of the server list and the drift statistics, merged with what
    // other running copies saved; a failure is reported in the status message
    // and on standard error. Attached to the service there is nothing to write.
    bool saveRecords();
    // Whether the window is attached to the system's time service (after start).
    bool attached() const { return m_front && m_front->attached(); }

    CMainFrame* mainFrame() const { return m_frame.get(); }
    AppServices& services() { return m_services; }
    EngineContext& context() { return m_context; }
    ServiceFront* front() const { return m_front.get(); }
    // None when attached, in a dry run, or before start.
    ClockKeeperChoice* keeperChoice() const { return m_keeperChoice.get(); }
    QtQuestion& question() { return m_question; }
    bool exitRequestedAlready() const { return m_exitRequested; }

signals:
    void exitRequested();
    // The service started while this window kept the time: it is the
    // service's face from now on.
    void attachedToService();

private:
    SystemClock& clock() {
        return m_dryRunClock ? static_cast<SystemClock&>(*m_dryRunClock) : m_realClock;
    }
    void closeOwnModalDialogs();
    void buildFrame(bool minimised, bool splash);
    // The orderly end of the window and of the engine under it, for the
    // shut-down and the change-over to the service: no more ticks or system
    // events, the update under way withdrawn, the pages save, the front's
    // last edits go out, the records are saved, the window goes. False when
    // the records could not be saved.
    bool closeFrame();
    void attachToService();
    // Hears the hiding of the modal dialog the change-over waits for.
    bool eventFilter(QObject* watched, QEvent* event) override;

    CommandLine m_commandLine;
    Hooks m_hooks;
    std::optional<std::string> m_systemBusAddress;
    PosixSystemClock m_realClock;
    std::unique_ptr<DryRunClock> m_dryRunClock;
    std::unique_ptr<TimeServiceWatch> m_timeServiceWatch;
    // What the network and the system's watchers wait on: Qt's own loop.
    QtEventLoop m_eventLoop;
    PosixNetwork m_network;
    QtQuestion m_question;
    SettingsStore m_settings;
    EventLog m_eventLog;
    DriftHistory m_driftHistory;
    AutostartEntry m_autostart;
    EngineContext m_context;
    RecordsStore m_records;
    UpdateTimer m_timer;
    std::unique_ptr<MessagePrompter> m_prompter;
    AppServices m_services;
    // Made at start, before the window, and gone after it.
    std::unique_ptr<ServiceFront> m_front;
    // The front above when it runs the time service here; none when attached.
    LocalFront* m_localFront = nullptr;
    std::unique_ptr<CMainFrame> m_frame;
    // Standing alone beside another time service: who keeps the clock. Gone
    // before the front it holds the updates of.
    std::unique_ptr<ClockKeeperChoice> m_keeperChoice;
    std::unique_ptr<SignalRelay> m_signalRelay;
    // Standing alone: tells when the service takes its name.
    std::unique_ptr<ServiceAppearance> m_serviceAppearance;
    // The user's modal dialog the change-over to the service waits for.
    QPointer<QWidget> m_awaitedDialog;
    // Stopped at shut-down, before the service they tell goes.
    std::vector<std::unique_ptr<SystemEventSource>> m_eventSources;
    QEventLoop m_loop;
    bool m_started = false;
    bool m_exitRequested = false;
    bool m_shutDown = false;
    bool m_finalSaveFailed = false;
};

} // namespace quorvex::ui
