#pragma once
// quorvex-sync --service: the tick and the update schedule without a window,
// until SIGTERM, SIGINT or SIGHUP.

#include "cli/command_line.h"

namespace quorvex {
class SdEventLoop;
}

namespace quorvex::cli {

// 0 after a signal ended the service, 2 when the settings file cannot be
// read. Everything the service waits for, it waits for on the loop.
int runService(const CommandLine& line, SdEventLoop& loop);

} // namespace quorvex::cli
