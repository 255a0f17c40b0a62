#pragma once
// quorvex-sync --service: the tick and the update schedule without a window,
// until SIGTERM, SIGINT or SIGHUP.

#include "cli/command_line.h"

namespace quorvex {
class ProcessEnvironment;
}

namespace quorvex::cli {

class SignalWatcher;

// 0 after a signal ended the service, 2 when the settings file cannot be read.
int runService(const CommandLine& line, SignalWatcher& signals,
               const ProcessEnvironment& environment);

} // namespace quorvex::cli
