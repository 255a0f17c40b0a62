#pragma once
// Where the settings and the log file live unless the command line says otherwise.

#include <filesystem>

namespace quorvex {

// $XDG_CONFIG_HOME/quorvex/quorvex.ini, or ~/.config/quorvex/quorvex.ini
std::filesystem::path defaultSettingsPath();
// $XDG_STATE_HOME/quorvex/quorvex.log, or ~/.local/state/quorvex/quorvex.log
std::filesystem::path defaultLogPath();

} // namespace quorvex
