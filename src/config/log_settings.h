#pragma once
// Whether events are kept and for how long: the "Status" section. Field names
// are those of the stored values.

#include <cstdint>
#include <string>

namespace quorvex {

class IniDocument;

struct LogSettings {
    // Days of history the log file keeps. Read unsigned, as the Status page
    // reads it: a stored -1 (4294967295) keeps everything.
    std::uint32_t HistoryLength = 7;
    bool LogErrors = true;

    // The largest day count the Status page accepts.
    static constexpr std::uint32_t MaxHistoryLength = 30;

    void load(const IniDocument& settings);
    void save(IniDocument& settings) const;
    // The complaint the Status page would show, empty when the values may be saved.
    std::string check() const;

    bool operator==(const LogSettings&) const = default;
};

} // namespace quorvex
