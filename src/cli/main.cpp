// quorvex-sync: the headless program. Picks the mode from the command line and
// hands the arguments to it.

#include "cli/command_line.h"
#include "cli/list_command.h"
#include "cli/query_command.h"
#include "cli/server_edit_command.h"
#include "cli/service_command.h"
#include "cli/signal_watcher.h"
#include "cli/sync_command.h"
#include "config/printable_text.h"
#include "quorvex_version.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace quorvex::cli;
    // Output into a closed pipe ("| head -1") must not kill the program before
    // it saves; a failed write to standard output is harmless.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string_view> views(argv + 1, argv + argc);
    for (std::string_view arg : views) {
        if (arg == "--query") {
            // The measuring query has options of its own.
            return runQueryCommand(views, stdout, stderr);
        }
    }

    const std::vector<std::string> args(views.begin(), views.end());
    const ParseResult parsed = parseCommandLine(args);
    if (!parsed.commandLine) {
        std::fprintf(stderr, "quorvex-sync: %s\n", quorvex::printableText(parsed.error).c_str());
        printUsage(stderr);
        return 2;
    }
    const CommandLine& line = *parsed.commandLine;
    switch (line.mode) {
    case Mode::Help:
        printUsage(stdout);
        return 0;
    case Mode::Version:
        std::printf("quorvex-sync %s\n", QUORVEX_VERSION_STRING);
        return 0;
    case Mode::List:
        return runList(line);
    case Mode::Add:
        return runAdd(line);
    case Mode::Remove:
        return runRemove(line);
    case Mode::Sync:
    case Mode::Service:
        break;
    }
    // Before any thread starts, so that every thread inherits the blocked signals.
    SignalWatcher signals;
    return line.mode == Mode::Service ? runService(line, signals) : runSync(line, signals);
}
