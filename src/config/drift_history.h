#pragma once
// A short history of the clock's recent corrections, for the Statistics
// page's chart: when each was made and by how much, oldest first. It lives in
// a file of its own beside the log file (in the state folder), written through
// a settings store, so that a crash leaves the old file or the new one. The
// "Drift" section of the settings file is not touched.

#include "config/settings_store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct DriftSample {
    std::int64_t utcSeconds = 0; // when, seconds since 1970-01-01 UTC
    std::int64_t offsetMs = 0;   // server minus local time, ms; positive: clock stepped forward

    bool operator==(const DriftSample&) const = default;
};

class DriftHistory {
public:
    // The oldest corrections are dropped beyond this many.
    static constexpr std::size_t Capacity = 240;

    // An empty path keeps the history in memory only. A read-only history
    // (a dry run) loads the file but never writes it.
    explicit DriftHistory(std::filesystem::path path, bool readOnly = false);

    // The file's samples; entries that cannot be read are skipped.
    void load();
    // Adds a correction and writes the file; the reason when that failed.
    std::optional<std::string> append(const DriftSample& sample);
    // Forgets every correction (and writes the empty history).
    std::optional<std::string> clear();

    const std::vector<DriftSample>& samples() const { return m_samples; }
    const std::filesystem::path& path() const { return m_store.path(); }

    // Beside the log file: its name's stem with "-drift.ini".
    static std::filesystem::path besideLog(const std::filesystem::path& logFile);

private:
    std::optional<std::string> save();

    SettingsStore m_store;
    bool m_readOnly;
    std::vector<DriftSample> m_samples;
};

} // namespace quorvex
