#include "cli/command_line.h"

#include "config/printable_text.h"
#include "config/server_record.h"
#include "engine/time_query.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

namespace quorvex::cli {

namespace {

const char* modeOption(Mode mode) {
    switch (mode) {
    case Mode::Service:
        return "--service";
    case Mode::List:
        return "--list";
    case Mode::Add:
        return "--add";
    case Mode::Remove:
        return "--remove";
    case Mode::Help:
        return "--help";
    case Mode::Version:
        return "--version";
    case Mode::Sync:
        break;
    }
    return "synchronisation";
}

std::optional<int> parseWholeNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || next != end) {
        return std::nullopt;
    }
    return value;
}

// Checks ADDRESS[:PORT]; returns the complaint, empty when the address is usable.
std::string checkAddress(const std::string& address) {
    if (address.empty()) {
        return "the server address cannot be blank";
    }
    if (hasControlCharacters(address)) {
        return "the server address '" + printableText(address) + "' contains control characters";
    }
    // A record holds 63 characters of an address; cutting a longer one would
    // quietly change the server (":12345" would become ":1234").
    if (cutRecordText(address) != address) {
        return "the server address '" + printableText(address) + "' is longer than " +
               std::to_string(ServerRecord::MaxTextLength) + " characters";
    }
    const auto endpoint = parseServerEndpoint(address);
    if (!endpoint) {
        return "the port of '" + address + "' must be a number from 1 to 65535";
    }
    if (endpoint->host.empty()) {
        return "the server address '" + address + "' has no host";
    }
    return {};
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

    ParseResult parse() {
        CommandLine line;
        std::vector<std::string> used; // options given, for the mode check below
        bool modeGiven = false;
        auto setMode = [&](Mode mode, const std::string& option) {
            if (modeGiven && line.mode != mode) {
                fail(option + " cannot be combined with " + modeOption(line.mode));
                return;
            }
            modeGiven = true;
            line.mode = mode;
        };

        while (m_error.empty() && m_next < m_args.size()) {
            std::string option = m_args[m_next++];
            // --option=value is the same as --option value.
            std::optional<std::string> inlineValue;
            if (const auto equals = option.find('=');
                option.starts_with("--") && equals != std::string::npos) {
                inlineValue = option.substr(equals + 1);
                option.resize(equals);
            }
            auto value = [&]() -> std::string {
                if (inlineValue) {
                    return *std::exchange(inlineValue, std::nullopt);
                }
                if (m_next >= m_args.size()) {
                    fail(option + " needs an argument");
                    return {};
                }
                return m_args[m_next++];
            };

            if (option == "--help" || option == "-h") {
                setMode(Mode::Help, option);
            } else if (option == "--version") {
                setMode(Mode::Version, option);
            } else if (option == "--service") {
                setMode(Mode::Service, option);
            } else if (option == "--list") {
                setMode(Mode::List, option);
            } else if (option == "--add") {
                setMode(Mode::Add, option);
                line.add.name = value();
                if (m_error.empty()) {
                    line.add.address = value();
                }
            } else if (option == "--remove") {
                setMode(Mode::Remove, option);
                line.removeName = value();
            } else if (option == "--settings") {
                line.settingsFile = value();
            } else if (option == "--log") {
                line.logFile = value();
            } else if (option == "--dry-run") {
                line.dryRun = true;
            } else if (option == "--yes" || option == "--no") {
                const AnswerOption answer =
                    option == "--yes" ? AnswerOption::Yes : AnswerOption::No;
                if (line.answer != AnswerOption::None && line.answer != answer) {
                    fail("--yes and --no cannot be combined");
                }
                line.answer = answer;
            } else if (option == "--disable-system-sync") {
                line.disableSystemSync = true;
            } else if (option == "--server") {
                line.servers.push_back(value());
            } else if (option == "--priority") {
                line.add.priority = number(option, value(), 0, 10);
            } else if (option == "--timeout") {
                line.add.timeout = number(option, value(), 1, 2'000'000);
            } else if (option == "--retries") {
                line.add.retries = number(option, value(), 1, 1000);
            } else if (option == "--ignore-unlock" || option == "--no-ignore-unlock") {
                line.add.ignoreUnlock = option == "--ignore-unlock";
            } else {
                fail("unknown option " + option);
            }
            if (inlineValue && m_error.empty()) {
                fail(option + " takes no argument");
            }
            if (m_error.empty()) {
                used.push_back(option);
            }
        }
        if (m_error.empty()) {
            checkModeOptions(line, used);
        }
        if (m_error.empty()) {
            checkAddresses(line);
        }
        if (!m_error.empty()) {
            return ParseResult{std::nullopt, m_error};
        }
        return ParseResult{line, {}};
    }

private:
    void fail(std::string message) {
        if (m_error.empty()) {
            m_error = std::move(message);
        }
    }

    int number(const std::string& option, const std::string& text, int low, int high) {
        if (!m_error.empty()) {
            return 0;
        }
        const auto value = parseWholeNumber(text);
        if (!value || *value < low || *value > high) {
            fail(option + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not '" + text + "'");
            return 0;
        }
        return *value;
    }

    void checkModeOptions(const CommandLine& line, const std::vector<std::string>& used) {
        static const std::map<std::string, std::vector<Mode>> allowed = {
            {"--settings", {Mode::Sync, Mode::Service, Mode::List, Mode::Add, Mode::Remove}},
            {"--log", {Mode::Sync, Mode::Service}},
            {"--dry-run", {Mode::Sync, Mode::Service}},
            {"--yes", {Mode::Sync}},
            {"--no", {Mode::Sync}},
            {"--server", {Mode::Sync}},
            {"--disable-system-sync", {Mode::Sync, Mode::Service}},
            {"--priority", {Mode::Add}},
            {"--timeout", {Mode::Add}},
            {"--retries", {Mode::Add}},
            {"--ignore-unlock", {Mode::Add}},
            {"--no-ignore-unlock", {Mode::Add}},
        };
        for (const std::string& option : used) {
            const auto modes = allowed.find(option);
            if (modes == allowed.end()) {
                continue; // a mode option
            }
            bool fits = false;
            for (Mode mode : modes->second) {
                fits = fits || mode == line.mode;
            }
            if (!fits && line.mode != Mode::Help && line.mode != Mode::Version) {
                fail(option + " cannot be used with " + modeOption(line.mode));
                return;
            }
        }
    }

    void checkAddresses(const CommandLine& line) {
        if (line.mode == Mode::Add) {
            if (line.add.name.find_first_not_of(" \t") == std::string::npos) {
                fail("the server name cannot be blank");
                return;
            }
            // Two names that differ only in a control character would be
            // one record after the next save.
            if (hasControlCharacters(line.add.name)) {
                fail("the server name '" + printableText(line.add.name) +
                     "' contains control characters");
                return;
            }
            if (const std::string complaint = checkAddress(line.add.address); !complaint.empty()) {
                fail(complaint);
                return;
            }
        }
        if (line.mode == Mode::Remove && line.removeName.empty()) {
            fail("--remove needs a server name");
            return;
        }
        if (line.mode == Mode::Remove && hasControlCharacters(line.removeName)) {
            fail("the server name '" + printableText(line.removeName) +
                 "' contains control characters");
            return;
        }
        for (const std::string& server : line.servers) {
            if (const std::string complaint = checkAddress(server); !complaint.empty()) {
                fail(complaint);
                return;
            }
        }
    }

    const std::vector<std::string>& m_args;
    std::size_t m_next = 0;
    std::string m_error;
};

} // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    return Parser(args).parse();
}

void printUsage(std::FILE* out) {
    std::fputs(
        "Usage:\n"
        "  quorvex-sync [--settings FILE] [--log FILE] [--dry-run] [--yes | --no]\n"
        "               [--disable-system-sync] [--server ADDRESS[:PORT]]...\n"
        "      Update the clock once from the configured servers (or the --server ones).\n"
        "      --yes/--no: answer the question about a correction over the limit;\n"
        "      without either, such a correction is refused.\n"
        "      --disable-system-sync: when the system's automatic time synchronisation\n"
        "      refuses the set, switch it off (timedatectl set-ntp false) and set again.\n"
        "  quorvex-sync --service [--settings FILE] [--log FILE] [--dry-run]\n"
        "               [--disable-system-sync]\n"
        "      Keep the clock updated on the configured schedule until stopped.\n"
        "  quorvex-sync --list [--settings FILE]\n"
        "      Show the configured servers and how they have answered.\n"
        "  quorvex-sync --add NAME ADDRESS[:PORT] [--priority 0-10] [--timeout SECONDS]\n"
        "               [--retries N] [--ignore-unlock | --no-ignore-unlock] [--settings FILE]\n"
        "      Add a server, or change the one of that name (what is not given stays).\n"
        "  quorvex-sync --remove NAME [--settings FILE]\n"
        "      Remove a server.\n"
        "  quorvex-sync --query ADDRESS[:PORT] [--timeout SECONDS] [--ignore-unlock] [--json]\n"
        "      Measure one server's offset without setting the clock or reading settings.\n"
        "  quorvex-sync --help | --version\n"
        "\n"
        "--dry-run never sets the clock; it shows the correction it would make. It leaves\n"
        "the stored drift statistics and server counters as they are, and its log lines\n"
        "carry the real time and say \"(dry run)\" where they report a simulated correction.\n"
        "Exit status: 0 success, 1 failure, 2 bad usage or an unreadable settings file.\n",
        out);
}

} // namespace quorvex::cli
