// The XDG base-directory rules for the settings and the log file.

#include "config/default_paths.h"

#include "platform/process_environment.h"

namespace quorvex {

namespace {

// The folder named by the variable, or home/fallback when it is unset, empty or
// relative (the base-directory rules say to ignore a relative one).
std::filesystem::path baseFolder(const ProcessEnvironment& environment, const char* variable,
                                 const char* fallback) {
    if (const auto value = environment.variable(variable); value && value->starts_with('/'))
        return *value;
    return environment.homeFolder() / fallback;
}

} // namespace

std::filesystem::path configHome(const ProcessEnvironment& environment) {
    return baseFolder(environment, "XDG_CONFIG_HOME", ".config");
}

std::filesystem::path defaultSettingsPath(const ProcessEnvironment& environment) {
    return configHome(environment) / "quorvex" / "quorvex.ini";
}

std::filesystem::path defaultLogPath(const ProcessEnvironment& environment) {
    return baseFolder(environment, "XDG_STATE_HOME", ".local/state") / "quorvex" / "quorvex.log";
}

} // namespace quorvex
