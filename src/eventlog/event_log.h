#pragma once
// The event list (newest first) and its log file (oldest first) with its
// retention. The list is a buffer owned here; the Status page shows it and is
// told of changes. Any thread may post; posting never waits for the user
// interface and never fails.
//
// Rules a caller can rely on:
// - Posting (postEvent, postMessage, insertEventLine) does nothing until the
//   list is attached (the Status page, or the headless service, exists) and
//   while logging is disabled. Lines of one thread keep their posting order.
// - A line is "MM-DD-YYYY HH:MM:SS " in local time followed by the message.
//   A message is cut to its first 1023 bytes (never inside a UTF-8 sequence),
//   and line breaks in it become blanks, so one event is always one line.
// - Disabling logging keeps what the list and the file hold: a reload still
//   inserts the stored lines (it only needs the list to be attached), so a
//   rewrite while logging is off does not wipe the history.
// - The rewrite (save, clear, reload) holds eventLogLock from the save to the
//   end of the reload, so a post lands either before the save (and is saved)
//   or after the reload (and is shown). When the save fails the list is left
//   as it is: reloading the old file would lose the events not yet saved.
// - Failed saves are returned, not reported: the caller tells the user once
//   ("Could not write the log file: %s" in the status message and on standard
//   error; EngineContext::reportSaveError does both).

#include "eventlog/event_sink.h"
#include "eventlog/log_file.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class SystemClock;

class EventLog : public EventSink {
public:
    static constexpr std::uint32_t RewritePeriodMs = 1'200'000; // 20 minutes
    static constexpr std::size_t LoadBudget = 25'000;           // characters a reload inserts
    static constexpr std::size_t SavedLineLength = 256;         // characters per saved line
    static constexpr std::size_t MessageLength = 1023;          // characters per message

    EventLog(SystemClock& clock, std::filesystem::path logFile);
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Posting is a no-op until the event list is attached (the Status page
    // exists) and while logging is disabled.
    void attach();
    void detach();
    bool attached() const;
    void setLoggingEnabled(bool enabled);
    bool loggingEnabled() const;
    // HistoryLength: days of history a reload keeps (0 = only the current second).
    void setHistoryDays(std::uint32_t days);
    std::uint32_t historyDays() const;

    // EventSink: time-stamps the message and puts it at the top of the list.
    void postMessage(const std::string& message) override;
    void postEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A ready-made (already time-stamped) line at the top.
    void insertEventLine(const std::string& line);

    // Newest first.
    std::vector<std::string> lines() const;
    // The list as the event box shows it: lines joined with the separator
    // (CR LF by default), newest first, no separator after the last line.
    std::string text(std::string_view separator = "\r\n") const;
    // Grows with every change of the list.
    std::uint64_t generation() const;
    // Called after every change, on the changing thread, outside eventLogLock,
    // so it must be cheap and must not wait for the user interface (queue a
    // notification instead). A rewrite calls it once, at its end. Once
    // setChangeHandler returns, the previous handler is no longer running and
    // is never called again. The handler must not post events or set the handler.
    void setChangeHandler(std::function<void()> handler);
    // Called with each line that a post or insertEventLine adds (not with the
    // lines of a reload), on the posting thread, outside eventLogLock, before
    // the change handler; same rules as the change handler. Lets a program
    // without a window print events as they happen.
    void setLineHandler(std::function<void(const std::string& line)> handler);

    // Writes the list to the log file, oldest first, replacing the file.
    // Returns the reason when the file could not be written.
    std::optional<std::string> saveLogFile();
    // Inserts the lines of the last `days` days (cutoff: now - days x 86,400 s,
    // in 64 bits, so a huge count keeps everything) from the log file at the
    // top of the list: the newest of them whose lengths add up to LoadBudget,
    // the line that reaches it included. Only inserted lines count. Lines are
    // trimmed; blank lines, lines that do not start with a number (damaged
    // or binary ones), lines longer than LoadBudget and lines dated only in
    // part or with a date that does not exist are skipped: ending the load
    // there would lose every newer line at the next save. A missing or
    // unreadable file inserts nothing; the reason is returned for a file that
    // is there but was refused or could not be read (a FIFO, another user's).
    std::optional<std::string> loadLogFile(std::uint32_t days);
    // Save, clear, reload, when 20 minutes have passed since the last rewrite.
    // Returns the save error, if the save failed.
    std::optional<std::string> rewriteLogFileIfDue();
    // How long until rewriteLogFileIfDue has work, ms (0: due now); none
    // while the log is not attached.
    std::optional<std::uint32_t> msUntilRewrite() const;
    // The last rewrite is now (the page has just loaded the file).
    void resetRewriteTimer();
    // How a program opens its log as the "Status" section says: attaches the
    // list, loads the file's last historyDays days (shown even when logging
    // is off: they were logged while it was on), starts the rewrite period,
    // then logs from now on only when loggingEnabled. The reason when the
    // file is there but was refused, as loadLogFile gives it.
    std::optional<std::string> open(std::uint32_t historyDays, bool loggingEnabled);
    // Empties the list; the file is emptied by the next save.
    void clearEvents();

    const std::filesystem::path& path() const { return m_file.path(); }

private:
    // Both expect eventLogLock held.
    void insertLocked(std::string line);
    std::size_t loadLocked(std::uint32_t days, std::string* refusal = nullptr);
    // `added`: the line a post added, if any.
    void notifyChanged(const std::string* added = nullptr);

    SystemClock& m_clock;
    LogFile m_file;
    mutable std::recursive_mutex m_lock; // eventLogLock
    std::vector<std::string> m_lines;    // oldest first internally
    std::atomic<bool> m_attached{false};
    std::atomic<bool> m_loggingEnabled{true};
    std::atomic<std::uint32_t> m_historyDays{1};
    std::uint32_t m_lastRewrite = 0; // tick, ms; guarded by m_lock
    std::uint64_t m_generation = 0;  // guarded by m_lock
    std::mutex m_handlerMutex;       // held while a handler runs
    std::function<void()> m_changeHandler;
    std::function<void(const std::string& line)> m_lineHandler;
};

} // namespace quorvex
