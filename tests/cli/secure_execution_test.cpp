// quorvex-sync holding a file capability (secure execution), started by a
// user who is not root: the environment steers nothing, and only members of
// the group quorvex may choose what sets the clock. The kernel's AT_SECURE is
// stood in for by the identity a ProcessEnvironment is made with.

#include "cli/command_line.h"
#include "config/default_paths.h"
#include "platform/process_environment.h"

#include <gtest/gtest.h>
#include <sstream>

namespace quorvex::cli {
namespace {

namespace fs = std::filesystem;

// Everything a user could set before starting the program.
const std::map<std::string, std::string, std::less<>> HostileVariables = {
    {"HOME", "/tmp/evil"},
    {"XDG_CONFIG_HOME", "/tmp/evil/config"},
    {"XDG_STATE_HOME", "/tmp/evil/state"},
    {"QUORVEX_SYSTEM_BUS_ADDRESS", "unix:path=/tmp/evil/bus"},
};

ProcessEnvironment withCapability(uid_t user, bool member) {
    return ProcessEnvironment(HostileVariables, {true, user, member, "/home/user"});
}

CommandLine parsed(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> args;
    for (std::string word; words >> word;) {
        args.push_back(word);
    }
    ParseResult result = parseCommandLine(args);
    EXPECT_TRUE(result.commandLine) << text << ": " << result.error;
    return result.commandLine.value_or(CommandLine{});
}

TEST(SecureExecution, AUserOutsideTheGroupChoosesNeitherFilesNorBusNorServers) {
    const ProcessEnvironment environment = withCapability(1000, false);
    EXPECT_TRUE(environment.overridesIgnored());
    EXPECT_FALSE(environment.mayChooseWhatSetsTheClock());
    // Overrides are not believed: the account's own folders, the system bus.
    EXPECT_EQ(environment.systemBusAddress(), std::nullopt);
    EXPECT_EQ(defaultSettingsPath(environment), fs::path("/home/user/.config/quorvex/quorvex.ini"));
    EXPECT_EQ(defaultLogPath(environment), fs::path("/home/user/.local/state/quorvex/quorvex.log"));

    for (const auto& [line, option] : std::vector<std::pair<std::string, std::string>>{
             {"--server 192.0.2.1", "--server"},
             {"--dry-run --settings /tmp/x.ini", "--settings"},
             {"--log /tmp/x.log", "--log"},
             {"--service --state /tmp/x", "--state"},
             {"--yes", "--yes"},
             {"--add evil 192.0.2.1", "--add"},
             {"--remove pool", "--remove"},
             {"--service --settings /tmp/x.ini", "--settings"},
         }) {
        const std::string complaint = checkPrivilegedOptions(parsed(line), environment);
        EXPECT_EQ(complaint.rfind(option + " is only for root and members of the group quorvex", 0),
                  0u)
            << line << ": " << complaint;
    }
    // What chooses nothing stays open to everybody.
    for (const char* line : {"", "--dry-run", "--no", "--list", "--query 127.0.0.1", "--service",
                             "--disable-system-sync", "--help"}) {
        EXPECT_EQ(checkPrivilegedOptions(parsed(line), environment), "") << line;
    }
}

TEST(SecureExecution, MembersRootAndOrdinaryRunsMayChooseAsBefore) {
    const CommandLine everything = parsed("--server 127.0.0.1 --settings s.ini --log l.log --yes");
    // A member may choose, but the environment is still not believed.
    const ProcessEnvironment member = withCapability(1000, true);
    EXPECT_EQ(checkPrivilegedOptions(everything, member), "");
    EXPECT_EQ(member.systemBusAddress(), std::nullopt);
    // Root, and any run without a capability, take the environment as it is.
    for (const ProcessEnvironment& trusted :
         {withCapability(0, false), ProcessEnvironment(HostileVariables, {})}) {
        EXPECT_EQ(checkPrivilegedOptions(everything, trusted), "");
        EXPECT_EQ(trusted.systemBusAddress(),
                  std::optional<std::string>("unix:path=/tmp/evil/bus"));
        EXPECT_EQ(defaultSettingsPath(trusted), fs::path("/tmp/evil/config/quorvex/quorvex.ini"));
    }
}

} // namespace
} // namespace quorvex::cli
