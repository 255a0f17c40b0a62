#include "eventlog/event_log.h"

#include "config/printable_text.h"
#include "platform/system_clock.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>

namespace quorvex {

namespace {

constexpr std::int64_t SecondsPerDay = 86'400;

// The first `limit` bytes of text, shortened further so that it does not end
// inside a UTF-8 sequence (a cut there would leave an invalid character).
std::string_view cutText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        // Nothing is cut, so no character is split: a line that ends in a
        // stray lead byte keeps it (each save would otherwise eat one byte).
        return text;
    }
    text = text.substr(0, limit);
    std::size_t start = text.size();
    int continuation = 0;
    while (start > 0 && continuation < 3 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0) {
        return text;
    }
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
    }
    if (start - 1 + length > text.size()) {
        text = text.substr(0, start - 1);
    }
    return text;
}

// One event is one line, in the list and in the file: a line break inside a
// message would split it, and the part without a date would end the next
// load early.
void keepOnOneLine(std::string& line) {
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    // A name with ESC sequences must not reach a terminal that shows the log.
    line = printableText(line);
}

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Reads one "%d" the way scanf does: leading blanks, an optional sign, digits.
// A number too large for 64 bits saturates (it is no valid date field anyway).
bool scanNumber(std::string_view& text, std::int64_t& value) {
    std::string_view rest = text;
    while (!rest.empty() && isBlank(rest.front())) {
        rest.remove_prefix(1);
    }
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    if (end == rest.data()) {
        return false;
    }
    if (error == std::errc::result_out_of_range ||
        magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        magnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    text = rest;
    return true;
}

// The leading "%d-%d-%d %d:%d:%d" of a line (month, day, year, hour, minute,
// second). Returns how many numbers converted, as scanf would.
int scanStamp(std::string_view text, std::int64_t (&fields)[6]) {
    static constexpr char separators[] = {'-', '-', ' ', ':', ':'};
    int count = 0;
    for (;;) {
        if (!scanNumber(text, fields[count])) {
            return count;
        }
        if (++count == 6) {
            return count;
        }
        const char separator = separators[count - 1];
        if (separator == ' ') {
            // A blank in a scanf pattern matches any run of blanks, also none.
            while (!text.empty() && isBlank(text.front())) {
                text.remove_prefix(1);
            }
        } else if (text.empty() || text.front() != separator) {
            return count;
        } else {
            text.remove_prefix(1);
        }
    }
}

// The local date and time a line starts with; empty when the line is dated
// only in part or its date is not a calendar date.
std::optional<CalendarTime> lineStamp(std::string_view line, int& converted) {
    std::int64_t f[6] = {};
    converted = scanStamp(line, f);
    if (converted < 6) {
        return std::nullopt;
    }
    const auto within = [](std::int64_t v, std::int64_t low, std::int64_t high) {
        return v >= low && v <= high;
    };
    if (!within(f[0], 1, 12) || !within(f[1], 1, 31) || !within(f[2], 1601, 30827) ||
        !within(f[3], 0, 23) || !within(f[4], 0, 59) || !within(f[5], 0, 60)) {
        return std::nullopt;
    }
    CalendarTime local;
    local.month = static_cast<int>(f[0]);
    local.day = static_cast<int>(f[1]);
    local.year = static_cast<int>(f[2]);
    local.hour = static_cast<int>(f[3]);
    local.minute = static_cast<int>(f[4]);
    local.second = static_cast<int>(f[5]);
    using namespace std::chrono;
    if (!year_month_day{year{local.year}, month{static_cast<unsigned>(local.month)},
                        day{static_cast<unsigned>(local.day)}}
             .ok()) {
        return std::nullopt;
    }
    return local;
}

// Whether a local time lies at or after the cutoff (seconds since 1970 UTC).
// No zone is more than a day away from UTC, daylight saving included, so a
// time read as if it were UTC decides alone when it is further than two days
// from the cutoff; only times near the cutoff need the zone rules, which are
// by far the dearest part of a reload.
bool atOrAfter(const SystemClock& clock, const CalendarTime& local, std::int64_t cutoff) {
    constexpr std::int64_t Margin = 2 * SecondsPerDay;
    using namespace std::chrono;
    const std::int64_t asUtc = floor<seconds>(fromUtcCalendar(local)).time_since_epoch().count();
    if (asUtc - Margin >= cutoff) {
        return true;
    }
    if (asUtc + Margin < cutoff) {
        return false;
    }
    const auto epoch = clock.localToEpochSeconds(local);
    return epoch && *epoch >= cutoff;
}

} // namespace

EventLog::EventLog(SystemClock& clock, std::filesystem::path logFile)
    : m_clock(clock), m_file(std::move(logFile)) {}

void EventLog::attach() {
    m_attached = true;
}
void EventLog::detach() {
    m_attached = false;
}
bool EventLog::attached() const {
    return m_attached;
}
void EventLog::setLoggingEnabled(bool enabled) {
    m_loggingEnabled = enabled;
}
bool EventLog::loggingEnabled() const {
    return m_loggingEnabled;
}
void EventLog::setHistoryDays(std::uint32_t days) {
    m_historyDays = days;
}
std::uint32_t EventLog::historyDays() const {
    return m_historyDays;
}

void EventLog::postMessage(const std::string& message) {
    if (!m_attached || !m_loggingEnabled) {
        return;
    }
    try {
        const CalendarTime local = m_clock.toLocal(m_clock.nowUtc());
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d ", local.month, local.day,
                      local.year, local.hour, local.minute, local.second);
        std::string line = stamp;
        line.append(cutText(message, MessageLength));
        keepOnOneLine(line);
        {
            std::lock_guard lock(m_lock);
            insertLocked(line);
        }
        notifyChanged(&line);
    } catch (...) {
        // Posting never reports failure to its caller; the event is lost.
    }
}

void EventLog::postEvent(const char* format, ...) {
    if (!m_attached || !m_loggingEnabled) {
        return;
    }
    char buffer[MessageLength + 1];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) {
        buffer[0] = '\0';
    }
    try {
        postMessage(std::string(cutText(buffer, MessageLength)));
    } catch (...) {
    }
}

void EventLog::insertEventLine(const std::string& line) {
    if (!m_attached || !m_loggingEnabled) {
        return;
    }
    try {
        std::string added = line;
        keepOnOneLine(added);
        {
            std::lock_guard lock(m_lock);
            insertLocked(added);
        }
        notifyChanged(&added);
    } catch (...) {
    }
}

void EventLog::insertLocked(std::string line) {
    keepOnOneLine(line);
    m_lines.push_back(std::move(line));
    ++m_generation;
}

std::vector<std::string> EventLog::lines() const {
    std::lock_guard lock(m_lock);
    return {m_lines.rbegin(), m_lines.rend()};
}

std::string EventLog::text(std::string_view separator) const {
    std::lock_guard lock(m_lock);
    std::string out;
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
        if (it != m_lines.rbegin()) {
            out.append(separator);
        }
        out.append(*it);
    }
    return out;
}

std::uint64_t EventLog::generation() const {
    std::lock_guard lock(m_lock);
    return m_generation;
}

void EventLog::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(m_handlerMutex);
    m_changeHandler = std::move(handler);
}

void EventLog::setLineHandler(std::function<void(const std::string& line)> handler) {
    std::lock_guard lock(m_handlerMutex);
    m_lineHandler = std::move(handler);
}

void EventLog::notifyChanged(const std::string* added) {
    std::lock_guard lock(m_handlerMutex);
    if (added != nullptr && m_lineHandler) {
        try {
            m_lineHandler(*added);
        } catch (...) {
        }
    }
    if (m_changeHandler) {
        try {
            m_changeHandler();
        } catch (...) {
            // A failing display must not fail the poster.
        }
    }
}

std::optional<std::string> EventLog::saveLogFile() {
    std::lock_guard lock(m_lock);
    try {
        // Oldest first; an empty line ends the file there.
        std::vector<std::string_view> saved;
        saved.reserve(m_lines.size());
        for (const auto& line : m_lines) {
            if (line.empty()) {
                break;
            }
            saved.push_back(cutText(line, SavedLineLength));
        }
        return m_file.write(saved);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

std::optional<std::string> EventLog::loadLogFile(std::uint32_t days) {
    std::size_t inserted = 0;
    std::string refusal;
    {
        std::lock_guard lock(m_lock);
        inserted = loadLocked(days, &refusal);
    }
    if (inserted > 0) {
        notifyChanged();
    }
    if (refusal.empty()) {
        return std::nullopt;
    }
    return refusal;
}

std::size_t EventLog::loadLocked(std::uint32_t days, std::string* refusal) {
    // A reload shows stored lines also while logging is disabled; it needs
    // only somewhere to show them.
    if (!m_attached) {
        return 0;
    }
    using namespace std::chrono;
    const std::int64_t now = floor<seconds>(m_clock.nowUtc()).time_since_epoch().count();
    // 64-bit arithmetic: a day count beyond any real history (an edited
    // settings file) puts the cutoff before every date and keeps all lines,
    // instead of wrapping round into the future and dropping them all.
    const std::int64_t cutoff = now - static_cast<std::int64_t>(days) * SecondsPerDay;

    // The file is oldest first. Keep the newest lines of the window whose
    // lengths add up to LoadBudget (the line that reaches it is kept), so the
    // bound holds while the newest events survive every rewrite. Only the
    // kept lines count; blank, undated and too old lines cost nothing.
    std::deque<std::string> kept;
    std::size_t keptLength = 0;
    const auto visit = [&](std::string_view raw) {
        const std::string_view line = trim(raw);
        if (line.empty()) {
            return true;
        }
        int converted = 0;
        const auto stamp = lineStamp(line, converted);
        if (converted == 0) {
            // Not an event line (damaged, or binary): skip it and keep the
            // lines after it, which the next save would otherwise lose.
            return true;
        }
        // A line dated only in part (or with an impossible date) cannot be
        // placed in the window; skip it rather than lose everything after it.
        if (!stamp || !atOrAfter(m_clock, *stamp, cutoff)) {
            return true;
        }
        kept.emplace_back(line);
        keptLength += line.size();
        while (kept.size() > 1 && keptLength - kept.front().size() >= LoadBudget) {
            keptLength -= kept.front().size();
            kept.pop_front();
        }
        return true;
    };
    try {
        // No single line may take more memory than the whole load keeps.
        m_file.read(visit, LoadBudget, refusal);
    } catch (const std::exception&) {
        // Out of memory while reading: show what was read so far.
    }
    for (auto& line : kept) {
        insertLocked(std::move(line));
    }
    return kept.size();
}

std::optional<std::string> EventLog::rewriteLogFileIfDue() {
    std::optional<std::string> error;
    {
        std::lock_guard lock(m_lock);
        if (!m_attached) {
            return std::nullopt;
        }
        const std::uint32_t tick = m_clock.tickCount();
        // Elapsed time in wrapping tick arithmetic; a reading below the last
        // rewrite means the counter wrapped, which also makes it due.
        const std::uint32_t elapsed = tick - m_lastRewrite;
        if (elapsed <= RewritePeriodMs && tick >= m_lastRewrite) {
            return std::nullopt;
        }
        error = saveLogFile();
        if (!error) {
            m_lines.clear();
            ++m_generation;
            loadLocked(m_historyDays);
        }
        // Also after a failed save: try again in 20 minutes, not on every tick.
        m_lastRewrite = m_clock.tickCount();
    }
    if (!error) {
        notifyChanged();
    }
    return error;
}

std::optional<std::uint32_t> EventLog::msUntilRewrite() const {
    std::lock_guard lock(m_lock);
    if (!m_attached) {
        return std::nullopt;
    }
    // The same test as the rewrite's: due once more than the period has passed.
    const std::uint32_t tick = m_clock.tickCount();
    const std::uint32_t elapsed = tick - m_lastRewrite;
    if (elapsed > RewritePeriodMs || tick < m_lastRewrite) {
        return 0;
    }
    return RewritePeriodMs - elapsed + 1;
}

void EventLog::resetRewriteTimer() {
    std::lock_guard lock(m_lock);
    m_lastRewrite = m_clock.tickCount();
}

std::optional<std::string> EventLog::open(std::uint32_t historyDays, bool loggingEnabled) {
    attach();
    setHistoryDays(historyDays);
    // The flag still has its first value while the file loads.
    setLoggingEnabled(true);
    std::optional<std::string> refusal = loadLogFile(historyDays);
    resetRewriteTimer();
    setLoggingEnabled(loggingEnabled);
    return refusal;
}

void EventLog::clearEvents() {
    {
        std::lock_guard lock(m_lock);
        m_lines.clear();
        ++m_generation;
    }
    notifyChanged();
}

} // namespace quorvex
