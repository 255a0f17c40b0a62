#pragma once
// quorvex-sync without a mode: one update of the clock, then exit.

#include "cli/command_line.h"

namespace quorvex {
class SdEventLoop;
}

namespace quorvex::cli {

// 0 when the clock was updated, 1 when every server failed (or a signal
// stopped the update), 2 when the settings file cannot be read. The loop
// waits for the update's end or a stop signal.
int runSync(const CommandLine& line, SdEventLoop& loop);

} // namespace quorvex::cli
