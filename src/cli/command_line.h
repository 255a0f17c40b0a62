#pragma once
// The command line of quorvex-sync: which mode runs and with which options.
// Parsing never exits; the caller prints the one-line error and exits 2.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
class ProcessEnvironment;
}

namespace quorvex::cli {

enum class Mode { Sync, Service, List, Add, Remove, Query, Help, Version };
enum class AnswerOption { None, Yes, No };

// --add NAME ADDRESS[:PORT] and its options.
struct AddOptions {
    std::string name;
    std::string address;
    // Empty when not given: a new server takes the defaults (5, 10 s, 1, off),
    // an existing one keeps what it has.
    std::optional<int> priority; // 0 (Low) .. 10 (High)
    std::optional<int> timeout;  // seconds
    std::optional<int> retries;  // queries per cycle
    std::optional<bool> ignoreUnlock;
    // Network Time Security: on or off, the key exchange's TCP port, and the
    // certificate authority's file (empty: the system's store).
    std::optional<bool> nts;
    std::optional<int> ntsPort;
    std::optional<std::string> ntsCaFile;
};

struct CommandLine {
    Mode mode = Mode::Sync;
    std::optional<std::filesystem::path> settingsFile;
    std::optional<std::filesystem::path> logFile;
    // --state DIR: where the NTS keys and cookies (nts/), the drift history and
    // the clock's frequency file go. Empty: the event log's folder.
    std::optional<std::filesystem::path> stateFolder;
    bool dryRun = false;
    AnswerOption answer = AnswerOption::None;
    // Switch the system's automatic time synchronisation off when it refuses a set.
    bool disableSystemSync = false;
    std::vector<std::string> servers; // --server ADDRESS[:PORT], in the order given
    AddOptions add;
    std::string removeName;
    // --query ADDRESS[:PORT] and its options.
    std::string queryAddress;
    double queryTimeoutSeconds = 10.0;
    // Print one JSON document on standard output instead of lines of text.
    bool json = false;
};

struct ParseResult {
    std::optional<CommandLine> commandLine; // empty when the command line is wrong
    std::string error;                      // why, when it is wrong
};

// args: the arguments after the program name.
ParseResult parseCommandLine(const std::vector<std::string>& args);

// With a file capability (secure execution) for a user who is not root, only
// members of the group quorvex may choose what sets the clock: --server,
// --settings, --log, --state, --yes, --add and --remove. Returns the complaint about
// the first such option given by anybody else; empty when the line may run.
std::string checkPrivilegedOptions(const CommandLine& line, const ProcessEnvironment& environment);

// The help text, generated from the table of options.
std::string usageText();

} // namespace quorvex::cli
