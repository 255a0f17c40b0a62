#pragma once
// quorvex-sync without a mode: one update of the clock, then exit.

#include "cli/command_line.h"

namespace quorvex {
class ProcessEnvironment;
class SdEventLoop;
} // namespace quorvex

namespace quorvex::cli {

// 0 when the clock was updated, 1 when every server failed (or a signal
// stopped the update), 2 when the settings file cannot be read.
int runSync(const CommandLine& line, SdEventLoop& loop, const ProcessEnvironment& environment);

} // namespace quorvex::cli
