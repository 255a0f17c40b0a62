/*
 * Turns the program's argument list into a checked CommandLine and produces the help text, both
 * driven by one table of options. declare registers each table row with CLI11 in table order, so
 * the option pointers it returns line up index for index with optionTable. parseCommandLine lets
 * CLI11 find the options and their values, then uses the table to pick the mode, refuse options
 * that do not fit that mode, store each value in a Draft, and validate numbers, names and
 * addresses. Checker keeps only the first complaint, so the order of the checks decides which
 * message the user sees. checkPrivilegedOptions is a separate test run on a line that has already
 * been parsed.
 */
#include "cli/command_line.h"

#include "config/printable_text.h"
#include "config/server_record.h"
#include "engine/server_edit.h"
#include "engine/time_query.h"
#include "platform/process_environment.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

namespace quorvex::cli {

namespace {

// Upper bound for --query's --timeout, which is read as fractional seconds; every other mode
// checks --timeout against TimeoutRange as a whole number instead.
constexpr double LongestQueryTimeoutSeconds = 86400.0;

// Names the option that chose a mode, for "cannot be used with" messages; Sync has no option of
// its own, so it falls out of the switch and is called "synchronisation".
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
    case Mode::Query:
        return "--query";
    case Mode::Help:
        return "--help";
    case Mode::Version:
        return "--version";
    case Mode::Sync:
        break;
    }
    return "synchronisation";
}

using Values = std::vector<std::string>;

// Whatever the options ask for, gathered before it is checked.
struct Draft {
    // The result being built; options write into it directly when their value needs no further
    // checking.
    CommandLine line;
    // Numeric values stay as text until every option has been applied, because whether --timeout
    // is read as a fraction or a whole number depends on the mode, which is only known then.
    std::optional<std::string> priority;
    std::optional<std::string> timeout;
    std::optional<std::string> retries;
    std::optional<std::string> ntsPort;
    // Kept apart rather than written straight to line.answer, so that giving both can be refused.
    bool yes = false;
    bool no = false;
    // Set by --add's apply when fewer than two values arrived; it is reported only after all
    // options have been applied.
    bool addIncomplete = false;
};

// The modes list for options that every mode accepts.
constexpr std::initializer_list<Mode> EveryMode = {Mode::Sync, Mode::Service, Mode::List,
                                                   Mode::Add,  Mode::Remove,  Mode::Query,
                                                   Mode::Help, Mode::Version};

// One line per option: its names, the name of its value (none for a switch),
// how many values it takes, the modes it may be given in (none: it selects a
// mode), its help line and what it does.
struct OptionRow {
    const char* names;
    const char* valueName;
    // Zero makes the row a CLI11 flag; otherwise CLI11 expects this many values for each
    // occurrence.
    int valueCount;
    // Set only on rows that choose a mode; such rows are accepted in any mode, and their modes
    // list stays empty.
    std::optional<Mode> selects;
    std::vector<Mode> modes;
    const char* help;
    // Receives every value given for the option across all its occurrences, because declare uses
    // TakeAll; most rows keep only the last value, while --server keeps them all.
    std::function<void(Draft&, const Values&)> apply;
};

const std::vector<OptionRow>& optionTable() {
    using M = Mode;
    // Built once on the first call; its row order is both the order of the help text and the index
    // that ties each row to its CLI11 option.
    static const std::vector<OptionRow> table = {
        {"--service",
         nullptr,
         0,
         M::Service,
         {},
         "keep the clock updated on the configured schedule until stopped",
         [](Draft&, const Values&) {}},
        {"--list",
         nullptr,
         0,
         M::List,
         {},
         "show the configured servers and how they have answered",
         [](Draft&, const Values&) {}},
        {"--add",
         "NAME ADDRESS[:PORT]",
         2,
         M::Add,
         {},
         "add a server, or change the one of that name (what is not given stays)",
         [](Draft& d, const Values& v) {
             // With a repeated --add the values pile up: "--add a x --add b y" yields four, and
             // the last pair, b and y, is taken.
             d.addIncomplete = v.size() < 2;
             if (!d.addIncomplete) {
                 d.line.add.name = v[v.size() - 2];
                 d.line.add.address = v.back();
             }
         }},
        {"--remove",
         "NAME",
         1,
         M::Remove,
         {},
         "remove a server",
         [](Draft& d, const Values& v) { d.line.removeName = v.back(); }},
        {"--query",
         "ADDRESS[:PORT]",
         1,
         M::Query,
         {},
         "measure one server's offset without setting the clock or reading settings",
         [](Draft& d, const Values& v) { d.line.queryAddress = v.back(); }},
        {"-h,--help",
         nullptr,
         0,
         M::Help,
         {},
         "print this help and exit",
         [](Draft&, const Values&) {}},
        {"--version",
         nullptr,
         0,
         M::Version,
         {},
         "print the version and exit",
         [](Draft&, const Values&) {}},
        {"--settings", "FILE", 1, std::nullopt, EveryMode,
         "use this settings file instead of the default (--query reads none)",
         [](Draft& d, const Values& v) { d.line.settingsFile = v.back(); }},
        {"--log", "FILE", 1, std::nullopt, EveryMode,
         "use this event log file instead of the default (only updates write it)",
         [](Draft& d, const Values& v) { d.line.logFile = v.back(); }},
        {"--state",
         "DIR",
         1,
         std::nullopt,
         {M::Sync, M::Service},
         "keep NTS keys, the drift history and the clock's frequency in this folder instead "
         "of beside the event log",
         [](Draft& d, const Values& v) { d.line.stateFolder = v.back(); }},
        {"--dry-run",
         nullptr,
         0,
         std::nullopt,
         {M::Sync, M::Service, M::Query},
         "never set the clock; show the correction that would be made",
         [](Draft& d, const Values&) { d.line.dryRun = true; }},
        {"--yes",
         nullptr,
         0,
         std::nullopt,
         {M::Sync},
         "accept a correction over the limit (without --yes or --no it is refused)",
         [](Draft& d, const Values&) { d.yes = true; }},
        {"--no",
         nullptr,
         0,
         std::nullopt,
         {M::Sync},
         "refuse a correction over the limit",
         [](Draft& d, const Values&) { d.no = true; }},
        {"--disable-system-sync",
         nullptr,
         0,
         std::nullopt,
         {M::Sync, M::Service},
         "when the system's automatic time synchronisation refuses the set, switch it off and "
         "set again",
         [](Draft& d, const Values&) { d.line.disableSystemSync = true; }},
        {"--server",
         "NAME|ADDRESS[:PORT]",
         1,
         std::nullopt,
         {M::Sync},
         "update from this server (a configured name or an address) instead of the list; may "
         "be repeated",
         [](Draft& d, const Values& v) { d.line.servers = v; }},
        {"--priority",
         "0-10",
         1,
         std::nullopt,
         {M::Add},
         "the server's priority (default 5)",
         [](Draft& d, const Values& v) { d.priority = v.back(); }},
        {"--timeout",
         "SECONDS",
         1,
         std::nullopt,
         {M::Add, M::Query},
         "how long to wait for an answer (default 10)",
         [](Draft& d, const Values& v) { d.timeout = v.back(); }},
        {"--retries",
         "N",
         1,
         std::nullopt,
         {M::Add},
         "queries per update (default 1)",
         [](Draft& d, const Values& v) { d.retries = v.back(); }},
        {"--ignore-unlock",
         nullptr,
         0,
         std::nullopt,
         {M::Add, M::Query},
         "use a server even when it says it is not synchronised",
         [](Draft& d, const Values&) { d.line.add.ignoreUnlock = true; }},
        {"--no-ignore-unlock",
         nullptr,
         0,
         std::nullopt,
         {M::Add},
         "do not use a server that says it is not synchronised (the default)",
         [](Draft& d, const Values&) { d.line.add.ignoreUnlock = false; }},
        {"--nts",
         nullptr,
         0,
         std::nullopt,
         {M::Add, M::Query},
         "authenticate the server's time with NTS (never falls back to plain time)",
         [](Draft& d, const Values&) { d.line.add.nts = true; }},
        {"--no-nts",
         nullptr,
         0,
         std::nullopt,
         {M::Add},
         "use plain SNTP for this server (the default)",
         [](Draft& d, const Values&) { d.line.add.nts = false; }},
        {"--nts-port",
         "PORT",
         1,
         std::nullopt,
         {M::Add, M::Query},
         "TCP port of the server's NTS key exchange (default 4460)",
         [](Draft& d, const Values& v) { d.ntsPort = v.back(); }},
        {"--nts-ca",
         "FILE",
         1,
         std::nullopt,
         {M::Add, M::Query},
         "trust the NTS server's certificate from this authority's file instead of the "
         "system's store",
         [](Draft& d, const Values& v) { d.line.add.ntsCaFile = v.back(); }},
        {"--json",
         nullptr,
         0,
         std::nullopt,
         {M::Sync, M::List, M::Query},
         "print one JSON document instead of lines of text",
         [](Draft& d, const Values&) { d.line.json = true; }},
    };
    return table;
}

const char* const Description =
    "quorvex-sync keeps the computer's clock in step with network time servers.\n"
    "Without a mode option it updates the clock once from the configured servers.";

// Printed by CLI11 after the option list; it is written out by hand, so it does not follow changes
// to the table.
const char* const Footer =
    "Forms:\n"
    "  quorvex-sync [--settings FILE] [--log FILE] [--state DIR] [--dry-run]\n"
    "               [--yes | --no] [--disable-system-sync]\n"
    "               [--server NAME|ADDRESS[:PORT]]... [--json]\n"
    "  quorvex-sync --service [--settings FILE] [--log FILE] [--state DIR] [--dry-run]\n"
    "               [--disable-system-sync]\n"
    "  quorvex-sync --list [--settings FILE] [--json]\n"
    "  quorvex-sync --add NAME ADDRESS[:PORT] [--priority 0-10] [--timeout SECONDS]\n"
    "               [--retries N] [--ignore-unlock | --no-ignore-unlock]\n"
    "               [--nts | --no-nts] [--nts-port PORT] [--nts-ca FILE] [--settings FILE]\n"
    "  quorvex-sync --remove NAME [--settings FILE]\n"
    "  quorvex-sync --query ADDRESS[:PORT] [--timeout SECONDS] [--ignore-unlock]\n"
    "               [--nts [--nts-port PORT] [--nts-ca FILE]] [--json]\n"
    "  quorvex-sync --help | --version\n"
    "\n"
    "Every option takes its value as --option VALUE or --option=VALUE. IPv6 addresses\n"
    "are written [ADDRESS]:PORT. --dry-run never sets the clock; it leaves the stored\n"
    "drift statistics and server counters as they are.\n"
    "Exit status: 0 success, 1 failure, 2 bad usage or an unreadable settings file.";

// CLI11 is told the options; it finds them and their values, and the table's
// checks and meaning are applied here.
// Returns the options in the order of the table.
std::vector<CLI::Option*> declare(CLI::App& app) {
    std::vector<CLI::Option*> options;
    // With no name given, this removes CLI11's built-in help flag, so -h and --help are an
    // ordinary table flag that selects Mode::Help instead of being handled by CLI11 itself.
    app.set_help_flag();
    // Unknown options and stray arguments are kept for app.remaining() instead of failing the
    // parse, so parseCommandLine can word the message itself.
    app.allow_extras();
    app.description(Description);
    app.footer(Footer);
    for (const OptionRow& row : optionTable()) {
        if (row.valueCount == 0) {
            options.push_back(app.add_flag(row.names, row.help));
        } else {
            // TakeAll keeps the values of every occurrence, leaving the choice between them to the
            // row's apply.
            options.push_back(app.add_option(row.names, row.help)
                                  ->type_name(row.valueName)
                                  ->expected(row.valueCount)
                                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll));
        }
    }
    return options;
}

// Accepts only an optional minus sign and decimal digits that fill the whole text; "12abc", " 5",
// "+5", an empty string and a value beyond int all give nullopt.
std::optional<int> parseWholeNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || next != end) {
        return std::nullopt;
    }
    return value;
}

class Checker {
public:
    std::string error;

    // Only the first message is kept. An empty message leaves error unset, so a check that returns
    // an empty string on success can be passed straight in, as with checkServerEdit and
    // checkServerAddress below.
    void fail(std::string message) {
        if (error.empty()) {
            error = std::move(message);
        }
    }

    std::optional<int> number(const char* option, const std::optional<std::string>& text,
                              ServerNumberRange range) {
        const int low = range.low;
        const int high = range.high;
        // An absent option gives nullopt, so the AddOptions field keeps its meaning of "not
        // given"; once an earlier error exists, nothing more is parsed.
        if (!text || !error.empty()) {
            return std::nullopt;
        }
        const auto value = parseWholeNumber(*text);
        // For example, "--retries 0x3": from_chars stops at 'x', next is not end, and the message
        // names --retries with its range.
        if (!value || *value < low || *value > high) {
            fail(std::string(option) + " must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not '" + *text + "'");
            return std::nullopt;
        }
        return value;
    }
};

} // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    CLI::App app("", "quorvex-sync");
    const std::vector<CLI::Option*> options = declare(app);
    // CLI11's parse of a string vector takes the arguments last first, so the list is reversed
    // before it is handed over.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // CLI11's own parse errors, such as a missing value, become the one-line error.
        return ParseResult{std::nullopt, error.what()};
    }
    Checker check;
    // Only the first leftover is reported; one that starts with '-' is an option the table does
    // not know.
    if (const std::vector<std::string> extra = app.remaining(); !extra.empty()) {
        check.fail((extra.front().starts_with("-") ? "unknown option " : "unexpected argument ") +
                   extra.front());
        return ParseResult{std::nullopt, check.error};
    }

    Draft draft;
    // The mode: the first mode option given; a different one after it is an error.
    std::optional<Mode> mode;
    const CLI::Option* modeGivenBy = nullptr;
    // parse_order lists each occurrence, so repeating the same mode option is allowed, while
    // "--list --add a b" reports "--add cannot be combined with --list".
    for (const CLI::Option* given : app.parse_order()) {
        for (std::size_t i = 0; i < options.size(); ++i) {
            const OptionRow& row = optionTable()[i];
            // options[i] and optionTable()[i] describe the same row, because declare registers the
            // rows in table order.
            if (!row.selects || options[i] != given) {
                continue;
            }
            if (mode && *mode != *row.selects) {
                check.fail(given->get_name() + " cannot be combined with " +
                           modeGivenBy->get_name());
            }
            if (!mode) {
                mode = row.selects;
                modeGivenBy = given;
            }
        }
    }
    // Without a mode option, the one-shot update runs.
    draft.line.mode = mode.value_or(Mode::Sync);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const OptionRow& row = optionTable()[i];
        const CLI::Option* option = options[i];
        if (option->count() == 0) {
            continue;
        }
        // Help and Version accept any option, so "--help --dry-run" prints the help instead of
        // being refused.
        const bool fits =
            row.selects || draft.line.mode == Mode::Help || draft.line.mode == Mode::Version ||
            std::find(row.modes.begin(), row.modes.end(), draft.line.mode) != row.modes.end();
        if (!fits) {
            check.fail(option->get_name() + " cannot be used with " + modeOption(draft.line.mode));
        }
        // Applied even when the option does not fit; the error is already recorded, and the values
        // only fill the draft.
        row.apply(draft, option->results());
    }
    if (draft.addIncomplete) {
        check.fail("--add needs a server name and an address");
    }
    if (draft.yes && draft.no) {
        check.fail("--yes and --no cannot be combined");
    }
    draft.line.answer = draft.yes  ? AnswerOption::Yes
                        : draft.no ? AnswerOption::No
                                   : AnswerOption::None;

    CommandLine& line = draft.line;
    // Each number check is skipped once an error exists, so only the first bad number is reported.
    line.add.priority = check.number("--priority", draft.priority, PriorityRange);
    line.add.retries = check.number("--retries", draft.retries, RetryCountRange);
    line.add.ntsPort = check.number("--nts-port", draft.ntsPort, PortRange);
    // --query takes a fractional timeout, such as "0.5", from 0 to 86400 seconds; the other modes
    // take whole seconds within TimeoutRange.
    if (line.mode == Mode::Query) {
        if (draft.timeout && check.error.empty()) {
            char* end = nullptr;
            const double seconds = std::strtod(draft.timeout->c_str(), &end);
            // end must reach the terminator for the whole text to count as a number: "1e3" is
            // accepted as 1000, while "inf" and "nan" parse but are rejected by isfinite.
            if (draft.timeout->empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
                seconds > LongestQueryTimeoutSeconds) {
                check.fail("--timeout wants seconds from 0 to 86400, not '" + *draft.timeout + "'");
            }
            line.queryTimeoutSeconds = seconds;
        }
    } else {
        line.add.timeout = check.number("--timeout", draft.timeout, TimeoutRange);
    }

    // The mode-specific checks of names and addresses run only when the options and numbers are
    // sound.
    if (check.error.empty()) {
        if (line.mode == Mode::Add) {
            // A name that is empty, or made only of spaces and tabs, counts as blank.
            if (line.add.name.find_first_not_of(" \t") == std::string::npos) {
                check.fail("the server name cannot be blank");
            }
            // Only the name, address and CA file are set for the check; the other fields stay as
            // ServerEdit constructs them.
            ServerEdit edit;
            edit.name = line.add.name;
            edit.address = line.add.address;
            edit.ntsCaFile = line.add.ntsCaFile;
            check.fail(checkServerEdit(edit, nullptr));
        }
        if (line.mode == Mode::Remove && line.removeName.empty()) {
            check.fail("--remove needs a server name");
        }
        if (line.mode == Mode::Remove && hasControlCharacters(line.removeName)) {
            check.fail("the server name '" + printableText(line.removeName) +
                       "' contains control characters");
        }
        if (line.mode == Mode::Query) {
            if (line.queryAddress.empty()) {
                check.fail("--query needs a server address");
            }
            check.fail(checkServerAddress(line.queryAddress));
        }
        // A --server may be a configured name of any form; the update looks it
        // up and checks what is not one as an address.
        for (const std::string& server : line.servers) {
            if (server.empty()) {
                check.fail("the server address cannot be blank");
            }
            // Whether name or address, it is one a record can hold.
            check.fail(checkStorableServerText(server, "address"));
        }
    }
    if (!check.error.empty()) {
        return ParseResult{std::nullopt, check.error};
    }
    return ParseResult{line, {}};
}

// Options are tested in a fixed order, not command-line order: a line with both --log and --add is
// named by --add. Of the two answers, only --yes is listed.
std::string checkPrivilegedOptions(const CommandLine& line, const ProcessEnvironment& environment) {
    if (environment.mayChooseWhatSetsTheClock()) {
        return {};
    }
    const char* option = nullptr;
    if (line.mode == Mode::Add) {
        option = "--add";
    } else if (line.mode == Mode::Remove) {
        option = "--remove";
    } else if (!line.servers.empty()) {
        option = "--server";
    } else if (line.settingsFile) {
        option = "--settings";
    } else if (line.logFile) {
        option = "--log";
    } else if (line.stateFolder) {
        option = "--state";
    } else if (line.answer == AnswerOption::Yes) {
        option = "--yes";
    }
    if (option == nullptr) {
        return {};
    }
    return std::string(option) + " is only for root and members of the group " +
           ProcessEnvironment::TrustedGroup +
           " while quorvex-sync holds a file capability; ask an administrator, or use the "
           "service";
}

// A fresh app with the same declarations produces the help text without parsing anything.
std::string usageText() {
    CLI::App app("", "quorvex-sync");
    declare(app);
    return app.help();
}

} // namespace quorvex::cli
