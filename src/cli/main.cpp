// quorvex-sync: the headless program. Picks the mode from the command line and
// hands the arguments to it.

#include "cli/command_line.h"
#include "cli/list_command.h"
#include "cli/query_command.h"
#include "cli/server_edit_command.h"
#include "cli/service_command.h"
#include "cli/stop_signals.h"
#include "cli/sync_command.h"
#include "config/printable_text.h"
#include "platform/clock_capability.h"
#include "platform/linux/sd_event_loop.h"
#include "platform/process_environment.h"
#include "quorvex_version.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace quorvex::cli;
    // Output into a closed pipe ("| head -1") must not kill the program before
    // it saves; a failed write to standard output is harmless.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = parseCommandLine(args);
    if (!parsed.commandLine) {
        std::fprintf(stderr, "quorvex-sync: %s\nTry 'quorvex-sync --help'.\n",
                     quorvex::printableText(parsed.error).c_str());
        return 2;
    }
    const CommandLine& line = *parsed.commandLine;
    const quorvex::ProcessEnvironment environment = quorvex::ProcessEnvironment::current();
    if (const std::string refusal = checkPrivilegedOptions(line, environment); !refusal.empty()) {
        std::fprintf(stderr, "quorvex-sync: %s\n", refusal.c_str());
        return 2;
    }
    if (!environment.mayChooseWhatSetsTheClock()) {
        // The user's own settings file would choose the servers all the same:
        // without the capability, the update goes the way any user's goes.
        if (const std::string error = quorvex::dropClockCapability(); !error.empty()) {
            std::fprintf(stderr, "quorvex-sync: cannot give up the right to set the clock: %s\n",
                         error.c_str());
            return 1;
        }
    }
    switch (line.mode) {
    case Mode::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case Mode::Version:
        std::printf("quorvex-sync %s\n", QUORVEX_VERSION_STRING);
        return 0;
    case Mode::List:
        return runList(line, environment);
    case Mode::Add:
        return runAdd(line, environment);
    case Mode::Remove:
        return runRemove(line, environment);
    case Mode::Query:
        return runQueryCommand(line, stdout, stderr);
    case Mode::Sync:
    case Mode::Service:
        break;
    }
    // Before any thread starts, so that every thread inherits the blocked
    // signals and they reach only the loop, which ends the run in order.
    quorvex::SdEventLoop::blockSignals(stopSignals());
    quorvex::SdEventLoop loop;
    return line.mode == Mode::Service ? runService(line, loop, environment)
                                      : runSync(line, loop, environment);
}
