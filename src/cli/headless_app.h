#pragma once
// The engine wired up without a window: the real or the dry-run clock, the
// network, a question answered from the command line, the event log on the
// log file, and the settings file. Status messages and event lines are printed
// on standard output as they happen.

#include "cli/command_line.h"
#include "cli/headless_question.h"
#include "config/clock_frequency_file.h"
#include "config/drift_history.h"
#include "config/ini_document.h"
#include "config/records_store.h"
#include "config/settings_store.h"
#include "config/update_settings.h"
#include "engine/clock_discipline.h"
#include "engine/engine_context.h"
#include "eventlog/event_log.h"
#include "platform/dry_run_clock.h"
#include "platform/event_loop.h"
#include "platform/kernel_clock.h"
#include "platform/posix/posix_network.h"
#include "platform/posix/posix_system_clock.h"
#include "platform/process_environment.h"
#include "platform/time_service_watch.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::cli {

// Reads the settings file. A missing file reads as empty; a file that exists
// but cannot be read or is refused (see TrustedPath) gives the reason instead.
struct SettingsRead {
    std::optional<IniDocument> document;
    std::string error;
};
SettingsRead readSettingsFile(const std::filesystem::path& path);

std::filesystem::path settingsPath(const CommandLine& line, const ProcessEnvironment& environment);

class HeadlessApp {
public:
    // The network and the questions report to loop, which must outlive this.
    HeadlessApp(const CommandLine& line, const ProcessEnvironment& environment, EventLoop& loop);
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    // Reads the settings file, the log file and the "Status" section; prints
    // the reason and returns false when the settings file cannot be read.
    // A log file that cannot be read is told, and the log starts empty.
    bool load();
    // The stored server list and drift statistics.
    void loadRecords();
    // Takes up what other copies saved meanwhile (a server added with --add).
    void refreshRecords() { m_records.refreshIfChanged(); }
    // After the settings file changed on disk: the "Update" and "Status"
    // sections. False, keeping what was loaded, when the file cannot be read.
    bool reloadSettings();
    // Servers named on the command line, tried in the order given: configured
    // names or addresses. Returns the complaint about one that is neither,
    // empty when all are usable.
    std::string useServers(const std::vector<std::string>& addresses);

    EngineContext& context() { return m_context; }
    // The settings file, and the server list and statistics as kept in it.
    SettingsStore& settingsStore() { return m_store; }
    RecordsStore& records() { return m_records; }
    // Also told of every status message the app prints (from any thread,
    // outside the app's locks); empty: nobody.
    void setStatusListener(std::function<void()> listener);
    EventLoop& loop() { return m_loop; }
    // The recent corrections, for the window's chart.
    DriftHistory& driftHistory() { return m_driftHistory; }
    // Where the clock's frequency is kept, when this process keeps the clock.
    ClockFrequencyFile& frequencyFile() { return m_frequencyFile; }
    // Adds the last update's correction to the drift history when it set the clock.
    void noteCorrection();
    // After an update that refused a correction over the limit: the offset,
    // the limit and how to accept it.
    void explainRefusal();
    // The bus to use instead of the system bus, as the environment gives it.
    const std::optional<std::string>& systemBusAddress() const { return m_systemBusAddress; }
    SystemClock& clock() { return *m_clock; }
    EventLog& eventLog() { return m_eventLog; }
    const IniDocument& settings() const { return m_settings; }
    // The "Update" section, loaded by load(); it also sets the correction limit.
    UpdateSettings& updateSettings() { return m_updateSettings; }
    // Seconds since 1970 on the program's clock.
    std::int32_t nowSeconds() const;

    // Adds this run's counts to the stored drift statistics and, unless told
    // otherwise, its server list to the stored one (see RecordsStore).
    // A failure is told once, until a save succeeds again. True on success.
    bool saveRecords(bool includeServerList);
    bool saveLog();
    // Tells a failed log write once; nothing after a success.
    bool reportLogError(const std::optional<std::string>& error);
    // After a dry run: what would have been done to the clock.
    void printDryRunSummary(bool succeeded);
    // With --json: the update's outcome and every line it printed, as one object.
    void printJsonSummary(bool succeeded, bool interrupted);
    // A message on standard error; as the service, with the priority prefix
    // (SD_ERR, SD_WARNING, ...) that the journal reads.
    void printError(const char* priority, const std::string& text);

private:
    void print(const std::string& line);
    // Loads the "Update" section and publishes the limit; a note of loading
    // goes to the event log once, not again while it stays the same.
    void applyUpdateSettings();
    bool reportOnce(std::optional<std::string>& last, const char* format,
                    const std::optional<std::string>& error);

    std::optional<std::string> m_systemBusAddress;
    EventLoop& m_loop;
    bool m_dryRun;
    bool m_service;
    bool m_json;
    std::vector<std::string> m_printedLines; // with --json, under m_printMutex
    std::filesystem::path m_settingsPath;
    std::filesystem::path m_logPath;
    PosixSystemClock m_realClock;
    std::unique_ptr<DryRunClock> m_dryRunClock;
    SystemClock* m_clock;
    PosixNetwork m_network;
    HeadlessQuestion m_question;
    // Where the process may adjust the clock itself (and this is no dry run):
    // the kernel's side of keeping the clock, and what keeps it.
    std::unique_ptr<KernelClock> m_kernelClock;
    std::unique_ptr<ClockDiscipline> m_discipline;
    ClockFrequencyFile m_frequencyFile;
    DriftHistory m_driftHistory;
    std::uint64_t m_notedOutcome = 0;
    std::unique_ptr<TimeServiceWatch> m_timeServiceWatch;
    EventLog m_eventLog;
    EngineContext m_context;
    SettingsStore m_store;
    RecordsStore m_records;
    IniDocument m_settings;
    UpdateSettings m_updateSettings;
    std::mutex m_printMutex;
    std::string m_lastStatus;
    std::function<void()> m_statusListener; // under m_printMutex
    std::optional<std::string> m_lastSettingsError;
    std::optional<std::string> m_lastLogError;
    std::optional<std::string> m_lastLimitNote;
};

} // namespace quorvex::cli
