#pragma once
// quorvex-sync --query: asks one server for the time, once, without setting the
// clock and without any settings file, and prints what it measured.

#include "cli/command_line.h"

#include <cstdio>

namespace quorvex::cli {

// Returns the exit status: 0 when a reply was evaluated, 1 when none was.
int runQueryCommand(const CommandLine& line, std::FILE* out, std::FILE* err);

} // namespace quorvex::cli
