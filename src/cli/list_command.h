#pragma once
// quorvex-sync --list: the stored servers with the Status page's columns.

#include "cli/command_line.h"

namespace quorvex {
class ProcessEnvironment;
}

namespace quorvex::cli {

// 0, or 2 when the settings file cannot be read.
int runList(const CommandLine& line, const ProcessEnvironment& environment);

} // namespace quorvex::cli
