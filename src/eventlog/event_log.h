#pragma once
// The event list (newest first) and its log file (oldest first) with its
// retention. The list is a buffer owned here; the Status page shows it and is
// told of changes. Any thread may post; posting never waits for the user
// interface and never fails.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "eventlog/event_sink.h"

namespace quorvex {

class SystemClock;

class EventLog : public EventSink {
public:
    static constexpr std::uint32_t RewritePeriodMs = 1'200'000; // 20 minutes
    static constexpr std::size_t LoadBudget = 25'000;           // characters of dated lines
    static constexpr std::size_t SavedLineLength = 256;

    EventLog(SystemClock& clock, std::filesystem::path logFile);

    // Posting is a no-op until the event list is attached (the Status page
    // exists) and while logging is disabled.
    void attach();
    void detach();
    bool attached() const;
    void setLoggingEnabled(bool enabled);
    bool loggingEnabled() const;
    void setHistoryDays(std::uint32_t days);
    std::uint32_t historyDays() const;

    // EventSink: time-stamps the message and puts it at the top of the list.
    void postMessage(const std::string& message) override;
    void postEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A ready-made (already time-stamped) line at the top.
    void insertEventLine(const std::string& line);

    // Newest first.
    std::vector<std::string> lines() const;
    // The list as the event box shows it: lines joined with CR LF, newest first.
    std::string text() const;
    // Grows with every change of the list.
    std::uint64_t generation() const;
    // Called after every change, on the changing thread, outside the lock.
    void setChangeHandler(std::function<void()> handler);

    // Returns the reason when the file could not be written.
    std::optional<std::string> saveLogFile();
    void loadLogFile(std::uint32_t days);
    // Save, clear, reload, when 20 minutes have passed since the last rewrite.
    // Returns the save error, if the save failed.
    std::optional<std::string> rewriteLogFileIfDue();
    void resetRewriteTimer();
    void clearEvents();

    const std::filesystem::path& path() const { return m_path; }

private:
    // defined by the implementation
    SystemClock& m_clock;
    std::filesystem::path m_path;
    mutable std::recursive_mutex m_lock; // eventLogLock
    std::vector<std::string> m_lines;    // oldest first internally
    bool m_attached = false;
    bool m_loggingEnabled = true;
    std::uint32_t m_historyDays = 1;
    std::uint32_t m_lastRewrite = 0;
    std::uint64_t m_generation = 0;
    std::function<void()> m_changeHandler;
};

} // namespace quorvex
