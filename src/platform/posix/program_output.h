#pragma once
// Runs a program that reports something (chronyc) and takes what it prints,
// within a time limit that a stop request shortens: a program that hangs is
// ended (by its process id, which is ours) instead of holding the caller.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvex {

struct ProgramOutput {
    // Standard output and standard error, as they came.
    std::string text;
    // The exit status; empty when it did not exit by itself (not started,
    // killed at the limit or on a stop request, or ended by a signal).
    std::optional<int> exitStatus;
    // Why it did not run to its end (the system's words), or empty.
    std::string failure;
};

// argv[0] is the program's path (no search). It runs with standard input from
// /dev/null, in the C locale, with no other environment. limit: how long it may run.
ProgramOutput runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::stop_token& stop);

} // namespace quorvex
