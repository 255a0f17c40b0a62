#pragma once
// quorvex-sync --query: asks one server for the time, once, without setting the
// clock and without any settings file, and prints what it measured.

#include <cstdio>
#include <string_view>
#include <vector>

namespace quorvex::cli {

// args: the command line after the program name. Returns the exit status:
// 0 when a reply was evaluated, 1 when none was, 2 for bad usage.
int runQueryCommand(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

// The usage lines of the query mode.
inline constexpr const char* QueryUsage =
    "       quorvex-sync --query ADDRESS[:PORT] [--timeout SECONDS] [--ignore-unlock] [--json]\n";

} // namespace quorvex::cli
