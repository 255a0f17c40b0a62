// quorvex-sync's command line: any arguments parse or are refused with a
// reason, and what is accepted is safe to store: no server name or address
// with control characters, no address a record would have to cut.

#include "cli/command_line.h"
#include "config/printable_text.h"
#include "config/server_record.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex;
    // Arguments separated by NUL bytes, as the kernel hands them over.
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);

    const cli::ParseResult result = cli::parseCommandLine(args);
    if (!result.commandLine) {
        if (result.error.empty()) {
            std::abort(); // refused without a reason
        }
        return 0;
    }
    const cli::CommandLine& line = *result.commandLine;
    auto storable = [](const std::string& address) {
        return !hasControlCharacters(address) && cutRecordText(address) == address;
    };
    if (line.mode == cli::Mode::Add &&
        (hasControlCharacters(line.add.name) || !storable(line.add.address))) {
        std::abort();
    }
    if (line.mode == cli::Mode::Remove && hasControlCharacters(line.removeName)) {
        std::abort();
    }
    for (const std::string& server : line.servers) {
        if (!storable(server)) {
            std::abort();
        }
    }
    return 0;
}
