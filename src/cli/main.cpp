// quorvex-sync: the headless program. Picks the mode from the command line and
// hands the arguments to it.

#include "cli/query_command.h"
#include "quorvex_version.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

void printUsage(std::FILE* out) {
    std::fprintf(out, "Usage: quorvex-sync [--help] [--version]\n%s", quorvex::cli::QueryUsage);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto has = [&](std::string_view option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    if (has("--help")) {
        printUsage(stdout);
        return 0;
    }
    if (has("--version")) {
        std::printf("quorvex-sync %s\n", QUORVEX_VERSION_STRING);
        return 0;
    }
    if (has("--query")) {
        return quorvex::cli::runQueryCommand(args, stdout, stderr);
    }
    if (!args.empty()) {
        std::fprintf(stderr, "quorvex-sync: unknown option %.*s\n",
                     static_cast<int>(args.front().size()), args.front().data());
    }
    printUsage(stderr);
    return 2;
}
