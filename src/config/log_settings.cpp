/*
 * Loads, saves and checks the Status values of LogSettings; a value the document lacks falls back
 * to what a default-constructed LogSettings holds, and check accepts only 0 to MaxHistoryLength.
 */
#include "config/log_settings.h"

#include "config/ini_document.h"

namespace quorvex {

namespace {
constexpr const char* Section = "Status";
} // namespace

void LogSettings::load(const IniDocument& settings) {
    const LogSettings initial;
    HistoryLength = static_cast<std::uint32_t>(settings.readInt(
        Section, "HistoryLength", static_cast<std::int32_t>(initial.HistoryLength)));
    // Any nonzero stored number reads as true, so a stored 2 also turns error logging on.
    LogErrors = settings.readInt(Section, "LogErrors", initial.LogErrors ? 1 : 0) != 0;
}

void LogSettings::save(IniDocument& settings) const {
    settings.writeInt(Section, "HistoryLength", static_cast<std::int32_t>(HistoryLength));
    settings.writeInt(Section, "LogErrors", LogErrors ? 1 : 0);
}

std::string LogSettings::check() const {
    if (HistoryLength > MaxHistoryLength) {
        return "Please enter an integer between 0 and " + std::to_string(MaxHistoryLength) + ".";
    }
    return {};
}

} // namespace quorvex
