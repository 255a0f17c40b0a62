#pragma once
// quorvex-sync --service: keeps the clock on the configured schedule until a
// signal ends it.

#include "cli/command_line.h"

namespace quorvex {
class ProcessEnvironment;
class SdEventLoop;
} // namespace quorvex

namespace quorvex::cli {

// 0 after an orderly stop, 1 when the final save failed, 2 when the settings
// file cannot be read.
int runService(const CommandLine& line, SdEventLoop& loop, const ProcessEnvironment& environment);

} // namespace quorvex::cli
