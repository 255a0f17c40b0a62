#include "app/c_time_sync_app.h"

#include "app/bus_front.h"
#include "app/clock_keeper_choice.h"
#include "app/local_front.h"
#include "app/service_appearance.h"
#include "app/signal_relay.h"
#include "config/default_paths.h"
#include "config/trusted_path.h"
#include "main_frame/c_main_frame.h"
#include "main_frame/freedesktop_notifier.h"
#include "main_frame/qt_tray_icon.h"
#include "tab_view/c_tab_view.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QSessionManager>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace quorvex::ui {

namespace {

std::filesystem::path chosenPath(const QString& given, std::filesystem::path fallback) {
    return given.isEmpty() ? std::move(fallback) : std::filesystem::path(given.toStdString());
}

void makeParentFolder(const std::filesystem::path& file) {
    if (const auto error = makeTrustedFolders(file)) {
        std::fprintf(stderr, "quorvex: cannot create the folder of %s: %s\n", file.c_str(),
                     error->c_str());
    }
}

} // namespace

CTimeSyncApp::CTimeSyncApp(CommandLine commandLine, Hooks hooks,
                           const ProcessEnvironment& environment)
    : m_commandLine(std::move(commandLine)), m_hooks(std::move(hooks)),
      m_systemBusAddress(environment.systemBusAddress()),
      m_realClock(makeSystemClockSetter(m_systemBusAddress)),
      m_dryRunClock(m_commandLine.dryRun ? std::make_unique<DryRunClock>(m_realClock) : nullptr),
      // A dry run never asks the system's time service anything.
      m_timeServiceWatch(m_commandLine.dryRun ? nullptr
                                              : makeSystemTimeServiceWatch(m_systemBusAddress)),
      m_network(m_eventLoop),
      m_settings(chosenPath(m_commandLine.settingsPath, defaultSettingsPath(environment))),
      // Events carry the real time, also in a dry run.
      m_eventLog(m_realClock, chosenPath(m_commandLine.logPath, defaultLogPath(environment))),
      // A dry run shows the history but adds nothing to it.
      m_driftHistory(DriftHistory::besideLog(m_eventLog.path()), m_commandLine.dryRun),
      m_autostart(AutostartEntry::defaultPath(environment),
                  QCoreApplication::applicationFilePath()),
      m_context(EngineServices{m_eventLoop, clock(), m_network, m_question, m_eventLog}),
      m_records(m_settings, m_context.serverList, m_context.driftStatistics), m_timer(m_context),
      m_prompter(m_hooks.makePrompter ? m_hooks.makePrompter()
                                      : std::make_unique<MessagePrompter>()),
      m_services{m_context,   m_settings,           m_eventLog, m_timer,
                 *m_prompter, m_commandLine.dryRun, {},         {}} {
    m_context.dryRun = m_commandLine.dryRun;
    // NTS keys and cookies beside the log, in the state folder.
    m_context.ntsStateFolder = m_eventLog.path().parent_path() / "nts";
    m_context.setTimeServiceWatch(m_timeServiceWatch.get());
    m_services.loadRecords = [this] { loadRecords(); };
    m_services.driftHistory = &m_driftHistory;
    m_services.autostart = &m_autostart;
    m_services.refreshRecords = [this] { m_records.refreshIfChanged(); };
    m_services.saveRecords = [this] { saveRecords(); };
    m_services.records = &m_records;
    m_settings.setWaitNotice([this](const std::string& text) {
        m_context.statusText.setText(text);
        std::fprintf(stderr, "quorvex: %s...\n", text.c_str());
    });
    m_services.setTrayIconState = [this](bool synchronized) {
        m_context.setTrayIconState(synchronized);
    };
}

CTimeSyncApp::~CTimeSyncApp() {
    shutDown();
    m_signalRelay.reset();
}

bool CTimeSyncApp::start() {
    if (m_started) {
        return true;
    }
    m_started = true;
    // Installed first, so that a signal during start-up still ends the program in order.
    m_signalRelay = std::make_unique<SignalRelay>(std::vector<int>{SIGTERM, SIGINT, SIGHUP});
    connect(m_signalRelay.get(), &SignalRelay::received, this, &CTimeSyncApp::requestExit);
    // The session manager's "may the session end?": the records are saved now;
    // the shut-down that follows saves them again.
    connect(
        qApp, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager&) { saveRecords(); }, Qt::DirectConnection);
    // The window hides into the tray; only an explicit exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!m_commandLine.documentPath.isEmpty()) {
        // A file named on the command line is opened as the document; nothing
        // is read from it. O_NONBLOCK: a FIFO must not hold the start up.
        const int document = ::open(QFile::encodeName(m_commandLine.documentPath).constData(),
                                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (document < 0) {
            std::fprintf(stderr, "quorvex: cannot open %s: %s\n",
                         qPrintable(m_commandLine.documentPath), std::strerror(errno));
            return false;
        }
        ::close(document);
    }

    // The system's time service keeps the time when it runs; a dry run
    // never asks it anything.
    if (!m_commandLine.dryRun) {
        m_front = BusFront::attachIfRunning(m_systemBusAddress);
    }
    const bool standsAlone = m_front == nullptr;

    // The window's own settings file keeps its desktop switches also when
    // attached; the log file and the records are the engine's.
    std::vector<std::pair<const char*, std::filesystem::path>> files{
        {"settings file", m_settings.path()}};
    if (standsAlone) {
        files.emplace_back("log file", m_eventLog.path());
    }
    for (const auto& [what, path] : files) {
        makeParentFolder(path);
    }
    // Started from a terminal, say at once why a file is not used; in the
    // window the first save that fails says it.
    for (const auto& [what, path] : files) {
        std::string content;
        std::string reason;
        if (const int error = readTrustedFile(path, content, &reason);
            error != 0 && error != ENOENT) {
            std::fprintf(stderr, "quorvex: cannot read the %s %s: %s\n", what, path.c_str(),
                         reason.c_str());
        }
    }
    if (standsAlone) {
        loadRecords();
        m_driftHistory.load();
        // The time service, as quorvex-sync --service runs it, on the window's loop.
        auto local = std::make_unique<LocalFront>(m_services);
        m_localFront = local.get();
        // Beside another time service the first update waits for the user's
        // choice of who keeps the clock; a dry run sets no clock to fight over.
        if (!m_commandLine.dryRun) {
            m_keeperChoice = std::make_unique<ClockKeeperChoice>(
                m_services, *local,
                m_hooks.makeOtherTimeService ? m_hooks.makeOtherTimeService()
                                             : makeSystemOtherTimeService(m_systemBusAddress));
            m_keeperChoice->start();
        }
        m_front = std::move(local);
        // The network's return, a wake-up and a step of the clock go to the
        // service at once; it sleeps on the loop between them.
        m_eventSources = m_hooks.makeEventSources ? m_hooks.makeEventSources()
                                                  : makeSystemEventSources(m_systemBusAddress);
        for (const auto& source : m_eventSources) {
            source->start(m_eventLoop, [service = &m_localFront->service()](SystemEvent event) {
                service->notify(event);
            });
        }
    }
    m_services.front = m_front.get();
    if (standsAlone && !m_commandLine.dryRun) {
        // A service started later keeps the time from then on; this window
        // becomes its face. A dry run stays what it is.
        m_serviceAppearance = std::make_unique<ServiceAppearance>(m_systemBusAddress);
        connect(m_serviceAppearance.get(), &ServiceAppearance::appeared, this,
                &CTimeSyncApp::attachToService, Qt::QueuedConnection);
    }
    buildFrame(m_commandLine.minimised, m_commandLine.showSplash);
    return true;
}

void CTimeSyncApp::buildFrame(bool minimised, bool splash) {
    std::unique_ptr<TrayIcon> tray =
        m_hooks.makeTray ? m_hooks.makeTray() : std::make_unique<QtTrayIcon>();
    m_frame = std::make_unique<CMainFrame>(m_services, std::move(tray),
                                           m_hooks.makePages ? m_hooks.makePages : createPages,
                                           FrameOptions{m_commandLine.dryRun, splash});
    connect(m_frame.get(), &CMainFrame::exitRequested, this, &CTimeSyncApp::requestExit);
    m_frame->setNotifier(m_hooks.makeNotifier ? m_hooks.makeNotifier()
                                              : std::make_unique<FreedesktopNotifier>());
    m_question.setDialogParent(m_frame.get());
    if (m_keeperChoice) {
        m_keeperChoice->setDialogParent(m_frame.get());
    }
    m_frame->showAtStart(minimised);
}

void CTimeSyncApp::attachToService() {
    if (m_exitRequested || m_shutDown || !m_localFront || !m_frame) {
        return;
    }
    // The user's dialog (a question, a server test) is not taken away, nor
    // an update under way: the window changes over once it has closed or
    // ended. A closing dialog need not move the focus (the window may be
    // hidden in the tray), so its own hiding is what tells.
    if (QWidget* dialog = QApplication::activeModalWidget()) {
        if (m_awaitedDialog != dialog) {
            if (m_awaitedDialog) {
                m_awaitedDialog->removeEventFilter(this);
            }
            m_awaitedDialog = dialog;
            dialog->installEventFilter(this);
            connect(
                dialog, &QObject::destroyed, this, &CTimeSyncApp::attachToService,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
        return;
    }
    if (m_localFront->updating()) {
        connect(m_localFront, &ServiceFront::updatingChanged, this, &CTimeSyncApp::attachToService,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    std::unique_ptr<BusFront> bus = BusFront::attachIfRunning(m_systemBusAddress);
    if (!bus) {
        return; // gone again: this window keeps the time as before
    }
    // The window's own engine ends as at shut-down: its pages save their
    // settings, its records are saved, and the service takes over.
    const bool shown = m_frame->isVisible();
    const int page = m_frame->view() ? m_frame->view()->currentIndex() : 0;
    closeFrame();
    m_eventSources.clear();
    m_serviceAppearance.reset();
    m_services.updatePage = nullptr;
    m_services.statusPage = nullptr;
    m_localFront = nullptr;
    m_front = std::move(bus);
    m_services.front = m_front.get();
    buildFrame(!shown, false);
    if (m_frame->view()) {
        m_frame->view()->selectTab(page);
    }
    emit attachedToService();
}

bool CTimeSyncApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_awaitedDialog && event->type() == QEvent::Hide) {
        watched->removeEventFilter(this);
        m_awaitedDialog = nullptr;
        // After the dialog's answer has been dealt with.
        QMetaObject::invokeMethod(this, &CTimeSyncApp::attachToService, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

int CTimeSyncApp::exec() {
    if (!m_exitRequested) {
        m_loop.exec();
    }
    shutDown();
    // The final save failed (and was told): the exit status tells it too.
    return m_finalSaveFailed ? 1 : 0;
}

void CTimeSyncApp::requestExit() {
    if (m_exitRequested) {
        return;
    }
    m_exitRequested = true;
    closeOwnModalDialogs();
    m_loop.quit();
    emit exitRequested();
}

void CTimeSyncApp::closeOwnModalDialogs() {
    // A modal dialog runs a loop of its own; the main loop can only return
    // once it has closed. The large-correction question is not one of them:
    // it closes by itself when the cycle stops.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->isModal() &&
            dialog->objectName() != QLatin1String("largeDriftQuestion")) {
            dialog->reject();
        }
    }
}

void CTimeSyncApp::shutDown() {
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    m_serviceAppearance.reset();
    m_finalSaveFailed = !closeFrame();
}

bool CTimeSyncApp::closeFrame() {
    for (const auto& source : m_eventSources) {
        source->stop();
    }
    if (m_frame) {
        m_frame->stopTicks();
    }
    // A look or a hand-over still under way is withdrawn.
    m_keeperChoice.reset();
    if (m_localFront) {
        // The update under way is withdrawn before the pages save.
        m_localFront->service().stop();
    }
    if (m_frame) {
        // The pages save their settings and the log file (or hand their last
        // edits to the service).
        m_frame->finalise();
    }
    if (m_front) {
        m_front->finish();
    }
    const bool saved = !m_started || saveRecords();
    if (m_frame) {
        m_frame->hide();
        m_question.setDialogParent(nullptr);
        m_frame.reset();
    }
    return saved;
}

void CTimeSyncApp::loadRecords() {
    m_records.refresh();
}

bool CTimeSyncApp::saveRecords() {
    if (attached()) {
        // The service keeps the records; this window loaded none.
        return true;
    }
    // A dry run's corrections were only simulated: its counts are not saved.
    const std::optional<std::string> error = m_records.save(true, !m_commandLine.dryRun);
    if (error) {
        m_context.reportSaveError("Could not save settings: %s", *error);
        return false;
    }
    return true;
}

} // namespace quorvex::ui
