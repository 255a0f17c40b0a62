#pragma once
// quorvex-sync --add and --remove: edit the stored server list, so that a
// machine without a desktop can be set up without editing the file by hand.

#include "cli/command_line.h"

namespace quorvex {
class ProcessEnvironment;
}

namespace quorvex::cli {

// 0 when the list was saved; 1 when the server to remove is unknown or the
// file cannot be written; 2 when the settings file cannot be read.
int runAdd(const CommandLine& line, const ProcessEnvironment& environment);
int runRemove(const CommandLine& line, const ProcessEnvironment& environment);

} // namespace quorvex::cli
