// chronyd as the other time service: found among the processes (a /proc of
// the test's own) and read through a chronyc of the test's own, which
// prints what the real one prints with -c; no system bus is reached.

#include "platform/linux/system_other_time_service.h"
#include "platform/posix/program_output.h"
#include "support/chrony_server.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

class ChronydBeside : public ::testing::Test {
protected:
    ChronydBeside() {
        char pattern[] = "/tmp/quorvex-chrony-XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "";
        fs::create_directories(folder / "proc" / "4242");
        std::ofstream(folder / "proc" / "4242" / "comm") << "chronyd\n";
        fs::create_directories(folder / "proc" / "self");
    }
    ~ChronydBeside() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A chronyc that answers with script (a shell script's body); its arguments in args.
    std::string chronyc(const std::string& script) {
        const fs::path path = folder / "chronyc";
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> " << (folder / "args").string() << "\n"
                            << script;
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
    TimeKeeping look(const std::string& program) {
        // No bus to ask: the address leads nowhere.
        SystemOtherTimeService system("unix:path=" + (folder / "no-bus").string(), folder / "proc",
                                      ChronyTracking(program, "/run/test.sock"));
        return system.look({});
    }

    fs::path folder;
};

TEST_F(ChronydBeside, ItsTrackingReportIsReadWithTheServersNameAndAddress) {
    // With -N the name chronyd was given, without it the address.
    const TimeKeeping keeping =
        look(chronyc("case \"$*\" in *-N*) name=ntp.example.org ;; *) name=192.0.2.9 ;; esac\n"
                     "echo \"C0000209,$name,3,1796569500.250000000,0.000012345,-0.000001,0.000002,"
                     "3.456,0.001,0.01,0.02,0.003,64.2,Normal\"\n"));
    const OtherTimeServiceState& chrony = keeping.other;
    ASSERT_EQ(chrony.kind, OtherTimeServiceKind::Chronyd) << chrony.unreadable;
    EXPECT_EQ(chrony.name, "chronyd");
    EXPECT_EQ(chrony.synchronised, true);
    EXPECT_EQ(chrony.server, "ntp.example.org");
    EXPECT_EQ(chrony.serverAddress, "192.0.2.9");
    EXPECT_EQ(chrony.stratum, 3);
    // "0.000012345 seconds slow of NTP time": this clock is behind.
    ASSERT_TRUE(chrony.offset);
    EXPECT_EQ(chrony.offset->count(), 12'345);
    // "3.456 ppm fast": the clock gains time by itself. chronyc 4.3 prints a
    // positive FREQ in -c as "ppm fast" in words (its drift file read as
    // 12.5 shows "12.500" and "12.500 ppm fast").
    ASSERT_TRUE(chrony.driftPpm);
    EXPECT_DOUBLE_EQ(*chrony.driftPpm, 3.456);
    EXPECT_EQ(chrony.pollInterval, std::chrono::seconds{64});
    EXPECT_EQ(chrony.lastUpdateUtc, 1796569500);
    EXPECT_FALSE(keeping.quorvexRunning);
    EXPECT_EQ(otherTimeServiceDetails(chrony, 1796569560),
              "chronyd keeps this computer's clock, in step with ntp.example.org (192.0.2.9), "
              "stratum 3; offset +0.012 ms; last measured 1 min ago; it asks every 1 min 4 s; "
              "the clock runs 3.456 ppm fast by itself.");
    // chronyc is asked for the command socket given, and looks up no name.
    std::ifstream args(folder / "args");
    std::string first;
    std::getline(args, first);
    EXPECT_EQ(first, "-c -N -h /run/test.sock tracking");
}

TEST_F(ChronydBeside, AChronycThatCannotReachItStillNamesChronydAsTheKeeper) {
    const TimeKeeping keeping = look(chronyc("echo '506 Cannot talk to daemon'\nexit 1\n"));
    EXPECT_EQ(keeping.other.kind, OtherTimeServiceKind::Chronyd);
    EXPECT_EQ(keeping.other.unreadable, "506 Cannot talk to daemon");
    // Nor does a report of the wrong shape pass for one, or an unsynchronised chronyd for a
    // synchronised one.
    EXPECT_FALSE(ChronyTracking::parse("C0000209,x,3,1,0.1,0,0,1,0,0,0,0,64"));
    const auto idle =
        ChronyTracking::parse("00000000,,0,0.000000000,0.0,0.0,0.0,-3.4,0.0,0.0,1.0,1.0,0.0,"
                              "Not synchronised\n");
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->synchronised, false);
    EXPECT_FALSE(idle->lastUpdateUtc);
}

// The sign of the frequency against a real chronyd and chronyc: chronyd
// starts from a drift file of +12.5 ppm, and chronyc's own words for it are
// what the window says.
TEST_F(ChronydBeside, ARealChronydsFrequencyKeepsChronycsSign) {
    const std::string chronyc = testing::ChronyServer::chronycPath();
    if (!testing::ChronyServer::chronydInstalled() || chronyc.empty()) {
        GTEST_SKIP() << "no private chronyd and chronyc (scripts/setup --test unpacks them)";
    }
    std::ofstream(folder / "drift") << "12.5 0.1\n";
    const std::string socket = (folder / "chronyd.sock").string();
    testing::ChronyServer::Options options;
    options.extraConfig = {"driftfile " + (folder / "drift").string(), "bindcmdaddress " + socket};
    const testing::ChronyServer server(options);
    ASSERT_TRUE(server.running()) << server.log();

    const ProgramOutput words =
        runProgram({chronyc, "-h", socket, "tracking"}, ChronyTracking::Limit, std::stop_token{});
    EXPECT_NE(words.text.find("Frequency       : 12.500 ppm fast"), std::string::npos)
        << words.text;
    const OtherTimeServiceState state = ChronyTracking(chronyc, socket).read({});
    ASSERT_TRUE(state.driftPpm) << state.unreadable;
    EXPECT_DOUBLE_EQ(*state.driftPpm, 12.5);
    EXPECT_NE(otherTimeServiceDetails(state, 0).find("the clock runs 12.500 ppm fast by itself"),
              std::string::npos)
        << otherTimeServiceDetails(state, 0);
}

} // namespace
} // namespace quorvex
