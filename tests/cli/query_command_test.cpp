// quorvex-sync --query as a whole process: usage errors, the line and the JSON
// object it prints, its exit status, against scripted servers and a real chronyd.

#include "support/chrony_server.h"
#include "support/scripted_udp_server.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace quorvex {
namespace {

using namespace std::chrono;
using testing::ChronyServer;
using testing::ReplyScript;
using testing::ScriptedUdpServer;

// exitStatus stays -1 when popen fails or when the process ends other than by a normal exit.
struct ProcessResult {
    int exitStatus = -1;
    std::string output; // standard output only
};

// Arguments go to the shell unquoted, so callers quote whatever the shell would split or expand;
// standard error goes to /dev/null, so output holds only what the program prints on standard
// output.
ProcessResult runSync(const std::string& arguments) {
    const std::string command = std::string(QUORVEX_SYNC_BINARY) + " " + arguments + " 2>/dev/null";
    ProcessResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 512> chunk{};
    // fgets reads at most 511 characters at a time; a longer line arrives in pieces appended in
    // order, so output holds the whole stream.
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
        result.output += chunk.data();
    }
    const int status = ::pclose(pipe);
    // WEXITSTATUS means something only after a normal exit; a death by signal gives -1, which no
    // test expects.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The signed offset_ms of the JSON object, or nothing when it is null or absent.
std::optional<long long> jsonOffsetMs(const std::string& json) {
    std::smatch match;
    // The pattern needs digits right after the colon, so "offset_ms":null does not match and gives
    // nullopt; "offset_ms":-125500 gives -125500.
    if (std::regex_search(json, match, std::regex(R"("offset_ms":(-?[0-9]+))"))) {
        return std::stoll(match[1]);
    }
    return std::nullopt;
}

// A scripted server whose clock is this machine's plus offset.
std::unique_ptr<ScriptedUdpServer> serverOffBy(ReplyScript script, microseconds offset) {
    // The clock lambda runs for each reply, so the offset holds against the current time, not the
    // time the server was made.
    return std::make_unique<ScriptedUdpServer>(ScriptedUdpServer::sntp(
        script, [offset] { return time_point_cast<microseconds>(system_clock::now()) + offset; }));
}

TEST(QueryCommand, BadUsageExitsWithTwo) {
    for (const char* arguments :
         {"--query", "--query 127.0.0.1:0", "--query 127.0.0.1:65536", "--query host:port",
          "--query 127.0.0.1 --timeout -1", "--query 127.0.0.1 --timeout soon",
          "--query 127.0.0.1 --bogus", "--query 127.0.0.1 --list", "--query '[::1]:0'",
          "--query '[::1'"}) {
        // Every bad command line must end with 2 and print nothing on standard output.
        const ProcessResult result = runSync(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments;
        EXPECT_EQ(result.output, "") << arguments;
    }
}

TEST(QueryCommand, PrintsTheOffsetWithItsSignAndDirection) {
    // The server's clock runs 125.5 s behind, so the offset is negative and the local clock is
    // ahead; the pattern accepts -125.400 to -125.599 s.
    const auto server = serverOffBy(ReplyScript::Normal, -seconds{125} - milliseconds{500});
    const ProcessResult result = runSync("--query " + server->address());
    EXPECT_EQ(result.exitStatus, 0);
    const std::regex line(server->address() +
                          R"(: Available, offset -125\.(4[0-9]{2}|5[0-9]{2}) s \(local clock )"
                          R"(ahead\), round trip [0-9]+ ms\n)");
    EXPECT_TRUE(std::regex_match(result.output, line)) << result.output;
}

TEST(QueryCommand, JsonGivesTheSignedOffsetAndTheOutcome) {
    const auto server = serverOffBy(ReplyScript::Normal, seconds{3600});
    const ProcessResult result = runSync("--json --query " + server->address());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.output.find("\"server\":\"" + server->address() + "\""), std::string::npos);
    EXPECT_NE(result.output.find(R"("status":"Available","status_code":1)"), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(result.output);
    EXPECT_EQ(json["handled"], true);
    const auto offset = jsonOffsetMs(result.output);
    ASSERT_TRUE(offset) << result.output;
    // 50 ms of slack on 3,600,000 ms covers the time between reading the server's clock and the
    // program's own.
    EXPECT_NEAR(*offset, 3'600'000, 50);
    // In seconds to the nanosecond, positive: the server is ahead.
    EXPECT_NEAR(json["offset"].get<double>(), 3600.0, 0.05);
    EXPECT_GT(json["delay"].get<double>(), 0.0);
    EXPECT_LT(json["delay"].get<double>(), 0.05);
}

TEST(QueryCommand, SilentServerGivesUpAtTheTimeoutWithNothingMeasured) {
    const auto server = serverOffBy(ReplyScript::Silence, 0s);
    const auto before = steady_clock::now();
    const ProcessResult result = runSync("--query " + server->address() + " --timeout 0.3 --json");
    // With --timeout 0.3 the run must end well inside 3 s, which catches a run that does not apply
    // the timeout.
    EXPECT_LT(steady_clock::now() - before, 3s);
    EXPECT_EQ(result.exitStatus, 1);
    // Nothing was measured, so both figures are null and handled is false.
    EXPECT_NE(result.output.find(R"("offset_ms":null,"round_trip_ms":null,"handled":false)"),
              std::string::npos)
        << result.output;
}

TEST(QueryCommand, UnlockedServerIsMeasuredOnlyWithIgnoreUnlock) {
    const auto server = serverOffBy(ReplyScript::Unsynchronised, 2s);
    const ProcessResult refused = runSync("--query " + server->address());
    EXPECT_EQ(refused.exitStatus, 1);
    // Without --ignore-unlock nothing is measured: one status line and exit 1.
    EXPECT_EQ(refused.output, server->address() + ": Unlocked\n");

    const ProcessResult measured =
        runSync("--query " + server->address() + " --ignore-unlock --json");
    EXPECT_EQ(measured.exitStatus, 0);
    EXPECT_NE(measured.output.find(R"("status":"Unlocked","status_code":4)"), std::string::npos);
    // value_or(0) turns a missing offset into 0, which fails the 2000 ± 50 check instead of
    // stopping the test.
    EXPECT_NEAR(jsonOffsetMs(measured.output).value_or(0), 2000, 50);
}

TEST(QueryCommand, AgreesWithARealServerAnHourAhead) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer server({"+3600", true});
    ASSERT_TRUE(server.running()) << server.log();
    const ProcessResult result = runSync("--query " + server.address() + " --json");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // An hour ahead is 3,600,000 ms; value_or(0) makes a missing offset fail this check.
    EXPECT_NEAR(jsonOffsetMs(result.output).value_or(0), 3'600'000, 50) << result.output;
}

TEST(QueryCommand, AgreesWithARealServerOnIpv6) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer server({"+3600", true, true});
    ASSERT_TRUE(server.running()) << server.log();
    // The address is single-quoted so the shell does not treat any of its characters, such as
    // brackets, as a pattern.
    const ProcessResult result = runSync("--query '" + server.address() + "' --json");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NEAR(jsonOffsetMs(result.output).value_or(0), 3'600'000, 50) << result.output;
}

TEST(QueryCommand, AgreesWithARealServerBehind) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer server({"-125.5", true});
    ASSERT_TRUE(server.running()) << server.log();
    const ProcessResult result = runSync("--query " + server.address() + " --json");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // 125.5 s behind is -125,500 ms: negative because the local clock is ahead.
    EXPECT_NEAR(jsonOffsetMs(result.output).value_or(0), -125'500, 50) << result.output;
}

} // namespace
} // namespace quorvex
