#include "cli/headless_app.h"

#include "cli/json_text.h"
#include "config/default_paths.h"
#include "config/log_settings.h"
#include "config/printable_text.h"
#include "config/records.h"
#include "config/server_list.h"
#include "config/server_record.h"
#include "config/trusted_path.h"
#include "engine/server_edit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace quorvex::cli {

namespace {

// The state file's place: in --state when given (the service keeps its state
// in its own folder, apart from its log), else where besideLog put it.
std::filesystem::path inStateFolder(const CommandLine& line, const std::filesystem::path& beside) {
    return line.stateFolder ? *line.stateFolder / beside.filename() : beside;
}

// Someone is there to answer: a one-shot update run at a terminal, whose
// standard output is no JSON for a script.
bool asksAtTerminal(const CommandLine& line) {
    return line.mode == Mode::Sync && !line.json && ::isatty(STDIN_FILENO) == 1 &&
           ::isatty(STDOUT_FILENO) == 1;
}

// "12-08-2026 10:58:54 text", as the log file dates its lines (month first),
// becomes "2026-12-08 10:58:54 text"; any other line stays as it is.
std::string isoDated(const std::string& line) {
    const auto digits = [&line](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) {
            if (i >= line.size() || line[i] < '0' || line[i] > '9') {
                return false;
            }
        }
        return true;
    };
    if (line.size() < 11 || !digits(0, 2) || line[2] != '-' || !digits(3, 2) || line[5] != '-' ||
        !digits(6, 4) || line[10] != ' ') {
        return line;
    }
    return line.substr(6, 4) + '-' + line.substr(0, 2) + '-' + line.substr(3, 2) + line.substr(10);
}

} // namespace

SettingsRead readSettingsFile(const std::filesystem::path& path) {
    std::string content;
    std::string reason;
    const int error = readTrustedFile(path, content, &reason);
    if (error == ENOENT) {
        return SettingsRead{IniDocument(), {}};
    }
    if (error != 0) {
        return SettingsRead{std::nullopt, reason};
    }
    return SettingsRead{IniDocument::parse(content), {}};
}

std::filesystem::path settingsPath(const CommandLine& line, const ProcessEnvironment& environment) {
    return line.settingsFile ? *line.settingsFile : defaultSettingsPath(environment);
}

HeadlessApp::HeadlessApp(const CommandLine& line, const ProcessEnvironment& environment,
                         EventLoop& loop)
    : m_systemBusAddress(environment.systemBusAddress()), m_loop(loop), m_dryRun(line.dryRun),
      m_service(line.mode == Mode::Service), m_json(line.json),
      m_settingsPath(settingsPath(line, environment)),
      m_logPath(line.logFile ? *line.logFile : defaultLogPath(environment)),
      m_realClock(makeSystemClockSetter(m_systemBusAddress)),
      m_dryRunClock(line.dryRun ? std::make_unique<DryRunClock>(m_realClock) : nullptr),
      m_clock(m_dryRunClock ? static_cast<SystemClock*>(m_dryRunClock.get()) : &m_realClock),
      m_network(loop),
      // --yes or --no answer the large-correction question; without either,
      // someone at a terminal is asked there, as the window asks; a script
      // or a timer is not, and the correction is refused.
      m_question(
          loop,
          line.answer == AnswerOption::Yes  ? std::optional<Answer>(Answer::Yes)
          : line.answer == AnswerOption::No ? std::optional<Answer>(Answer::No)
          : asksAtTerminal(line)            ? std::nullopt
                                            : std::optional<Answer>(Answer::No),
          line.disableSystemSync, [this](const std::string& text) { print(text); },
          [](const std::string& prompt) {
              std::fputs(prompt.c_str(), stdout);
              std::fflush(stdout);
          }),
      // A dry run leaves the kernel alone as it leaves the clock.
      m_kernelClock(line.dryRun ? nullptr : makeKernelClock()),
      m_frequencyFile(inStateFolder(line, ClockFrequencyFile::besideLog(m_logPath)), line.dryRun),
      m_driftHistory(inStateFolder(line, DriftHistory::besideLog(m_logPath)), line.dryRun),
      // A dry run never asks the system's time service anything.
      m_timeServiceWatch(line.dryRun ? nullptr : makeSystemTimeServiceWatch(m_systemBusAddress)),
      // Events carry the real time, also in a dry run.
      m_eventLog(m_realClock, m_logPath),
      m_context(EngineServices{loop, *m_clock, m_network, m_question, m_eventLog}),
      m_store(m_settingsPath), m_records(m_store, m_context.serverList, m_context.driftStatistics) {
    m_context.manualUpdate.store(line.answer != AnswerOption::None || asksAtTerminal(line));
    m_context.dryRun = line.dryRun;
    // NTS keys and cookies in the state folder: --state, else beside the log.
    m_context.ntsStateFolder =
        line.stateFolder ? *line.stateFolder / "nts" : m_logPath.parent_path() / "nts";
    // Someone at a terminal can answer the system's password dialog; the
    // service and a run from a script or a timer never bring one up.
    m_context.passwordDialogAllowed.store(!m_service && ::isatty(STDIN_FILENO) == 1);
    m_context.setTimeServiceWatch(m_timeServiceWatch.get());
    // The one handler of the status message: printed here, and passed on to
    // whoever else shows it (the service's bus interface).
    m_context.statusText.setChangeHandler([this](const std::string& text) {
        std::function<void()> listener;
        bool repeated = text.empty();
        {
            std::lock_guard lock(m_printMutex);
            listener = m_statusListener;
            if (!repeated) {
                repeated = text == m_lastStatus;
                m_lastStatus = text;
            }
        }
        if (!repeated) {
            print(text);
        }
        if (listener) {
            listener();
        }
    });
}

HeadlessApp::~HeadlessApp() {
    m_context.statusText.setChangeHandler(nullptr);
}

void HeadlessApp::setStatusListener(std::function<void()> listener) {
    std::lock_guard lock(m_printMutex);
    m_statusListener = std::move(listener);
}

bool HeadlessApp::load() {
    SettingsRead read = readSettingsFile(m_settingsPath);
    if (!read.document) {
        printError(SD_ERR,
                   "cannot read the settings file " + m_settingsPath.string() + ": " + read.error);
        return false;
    }
    m_settings = std::move(*read.document);

    // Read as the window's Status page reads them: the day count unsigned (a
    // stored -1, 4294967295, keeps everything), and LogErrors only after the
    // stored lines are in.
    LogSettings logSettings;
    logSettings.load(m_settings);
    const std::uint32_t days = logSettings.HistoryLength;
    if (const auto error = makeTrustedFolders(m_logPath)) { // the periodic rewrite needs it
        printError(SD_WARNING, "cannot create the folder of the log file " + m_logPath.string() +
                                   ": " + *error);
    }
    if (const auto refusal = m_eventLog.open(days, logSettings.LogErrors)) {
        // Its lines are not shown; saving it will fail with the same reason.
        printError(SD_WARNING, "cannot read the log file " + m_logPath.string() + ": " + *refusal);
    }
    // Each event line as the log file will hold it.
    // On the terminal in ISO 8601; the log file keeps its own dates.
    m_eventLog.setLineHandler([this](const std::string& line) { print(isoDated(line)); });
    applyUpdateSettings();
    m_driftHistory.load();
    if (m_kernelClock) {
        // This process keeps the clock itself: small offsets are slewed and
        // the clock's frequency corrected, from the frequency kept last time.
        const ClockFrequencyFile::Loaded kept = m_frequencyFile.load();
        if (!kept.note.empty()) {
            printError(SD_WARNING, kept.note);
        }
        m_discipline = std::make_unique<ClockDiscipline>(
            *m_kernelClock, DisciplineSettings{m_updateSettings.slewLimit()}, kept.ppm);
        m_context.discipline = m_discipline.get();
    }
    return true;
}

void HeadlessApp::explainRefusal() {
    const UpdateOutcome last = m_context.lastUpdate.get();
    if (last.succeeded || !last.correctionRefused) {
        return;
    }
    // The refusal with what it refused and the way to take it anyway.
    char text[256];
    std::snprintf(text, sizeof text,
                  "The clock is %.3f s %s %s, more than the limit of %u s, so it was left alone. "
                  "Run quorvex-sync --yes to correct it anyway.",
                  static_cast<double>(last.offsetMs < 0 ? -last.offsetMs : last.offsetMs) / 1000.0,
                  last.offsetMs >= 0 ? "behind" : "ahead of", last.serverName.c_str(),
                  m_context.correctionLimit.load());
    print(text);
}

void HeadlessApp::noteCorrection() {
    const UpdateOutcome last = m_context.lastUpdate.get();
    if (last.sequence == m_notedOutcome) {
        return;
    }
    m_notedOutcome = last.sequence;
    if (!last.movedTheClock(m_dryRun)) {
        return;
    }
    if (const auto error = m_driftHistory.append({last.utcSeconds, last.offsetMs})) {
        printError(SD_WARNING, "Could not save the drift history: " + *error);
    }
}

bool HeadlessApp::reloadSettings() {
    SettingsRead read = readSettingsFile(m_settingsPath);
    if (!read.document) {
        return false;
    }
    m_settings = std::move(*read.document);
    applyUpdateSettings();
    LogSettings logSettings;
    logSettings.load(m_settings);
    m_eventLog.setHistoryDays(logSettings.HistoryLength);
    m_eventLog.setLoggingEnabled(logSettings.LogErrors);
    return true;
}

void HeadlessApp::applyUpdateSettings() {
    std::optional<std::string> note = m_updateSettings.load(m_settings);
    m_updateSettings.updateUnitSeconds();
    m_context.correctionLimit.store(m_updateSettings.correctionLimit());
    if (m_discipline) {
        m_discipline->setStepThreshold(m_updateSettings.slewLimit());
    }
    if (note && note != m_lastLimitNote) {
        if (m_eventLog.loggingEnabled()) {
            m_eventLog.postMessage(*note);
        } else {
            printError(SD_WARNING, *note);
        }
    }
    m_lastLimitNote = std::move(note);
}

void HeadlessApp::loadRecords() {
    m_records.load(m_settings);
}

std::string HeadlessApp::useServers(const std::vector<std::string>& addresses) {
    // A configured name brings its record (address, timeout, retries); anything
    // else is taken as an address with the defaults.
    ServerList stored;
    stored.load(m_settings);
    const std::vector<ServerRecord> configured = stored.snapshot();
    m_context.serverList.clearServers();
    m_context.driftStatistics.load(m_settings);
    // Equal priorities: the record inserted last stands first, so insert backwards.
    for (auto address = addresses.rbegin(); address != addresses.rend(); ++address) {
        ServerRecord record;
        const auto named =
            std::find_if(configured.begin(), configured.end(), [&](const ServerRecord& candidate) {
                return candidate.ServerName == *address;
            });
        if (named != configured.end()) {
            record = *named;
            record.Priority = ServerRecord{}.Priority; // the order given is the order tried
        } else if (std::string complaint = checkServerAddress(*address); !complaint.empty()) {
            return complaint;
        } else {
            record.ServerName = cutRecordText(*address);
            record.ServerAddress = cutRecordText(*address);
        }
        m_context.serverList.insertServer(record);
    }
    return {};
}

std::int32_t HeadlessApp::nowSeconds() const {
    using namespace std::chrono;
    return static_cast<std::int32_t>(
        duration_cast<seconds>(m_clock->nowUtc().time_since_epoch()).count());
}

bool HeadlessApp::saveRecords(bool includeServerList) {
    const auto error = m_records.save(includeServerList, !m_dryRun);
    return reportOnce(m_lastSettingsError, "Could not save settings: %s", error);
}

bool HeadlessApp::saveLog() {
    return reportLogError(m_eventLog.saveLogFile());
}

bool HeadlessApp::reportLogError(const std::optional<std::string>& error) {
    return reportOnce(m_lastLogError, "Could not write the log file: %s", error);
}

bool HeadlessApp::reportOnce(std::optional<std::string>& last, const char* format,
                             const std::optional<std::string>& error) {
    if (!error) {
        last.reset();
        return true;
    }
    if (last != error) {
        m_context.reportSaveError(format, *error);
        last = error;
    }
    return false;
}

void HeadlessApp::printDryRunSummary(bool succeeded) {
    if (!m_dryRun || !succeeded) {
        return;
    }
    const double stepSeconds = static_cast<double>(m_dryRunClock->offsetMicroseconds()) / 1e6;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Dry run: the system clock was not changed (simulated step %+.3f s).",
                  stepSeconds);
    print(text);
}

void HeadlessApp::printJsonSummary(bool succeeded, bool interrupted) {
    nlohmann::ordered_json summary = {{"success", succeeded},
                                      {"interrupted", interrupted},
                                      {"dry_run", m_dryRun},
                                      {"status", m_context.statusText.text()}};
    if (m_dryRun) {
        summary["simulated_step_s"] =
            static_cast<double>(m_dryRunClock->offsetMicroseconds()) / 1e6;
    }
    std::lock_guard lock(m_printMutex);
    summary["messages"] = m_printedLines;
    std::printf("%s\n", jsonText(summary).c_str());
    std::fflush(stdout);
}

void HeadlessApp::print(const std::string& line) {
    const std::string shown = printableText(line);
    std::lock_guard lock(m_printMutex);
    // The service tells everything on standard error, at the journal's
    // "info" priority; a run from the terminal prints on standard output,
    // unless standard output carries the JSON summary.
    std::FILE* out = m_service || m_json ? stderr : stdout;
    if (m_json) {
        m_printedLines.push_back(line);
    }
    if (m_service) {
        std::fputs(SD_INFO, out);
    }
    std::fputs(shown.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

void HeadlessApp::printError(const char* priority, const std::string& text) {
    std::lock_guard lock(m_printMutex);
    if (m_service) {
        std::fputs(priority, stderr);
    }
    std::fprintf(stderr, "quorvex-sync: %s\n", printableText(text).c_str());
    std::fflush(stderr);
}

} // namespace quorvex::cli
