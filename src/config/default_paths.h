#pragma once
// Where the settings and the log file live unless the command line says otherwise.

#include <filesystem>

namespace quorvex {

class ProcessEnvironment;

// $XDG_CONFIG_HOME, or ~/.config
std::filesystem::path configHome(const ProcessEnvironment& environment);
// $XDG_CONFIG_HOME/quorvex/quorvex.ini, or ~/.config/quorvex/quorvex.ini
std::filesystem::path defaultSettingsPath(const ProcessEnvironment& environment);
// $XDG_STATE_HOME/quorvex/quorvex.log, or ~/.local/state/quorvex/quorvex.log
std::filesystem::path defaultLogPath(const ProcessEnvironment& environment);

} // namespace quorvex
