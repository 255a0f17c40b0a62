// quorvex-sync run as a program: usage errors, editing the server list, and
// updates against a real chronyd on loopback. Every run goes through setpriv
// without CAP_SYS_TIME, so a run that tried to set the clock would get EPERM
// instead of moving this machine's clock.

#include "support/chrony_server.h"
#include "support/end_with_test.h"
#include "support/file_text.h"
#include "support/timedated_standin.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quorvex::testing::ChronyServer;
using quorvex::testing::fileText;
using quorvex::testing::TimedatedStandIn;
using namespace std::chrono_literals;

const std::string NoClock = "setpriv --bounding-set -sys_time --inh-caps -sys_time ";

// A UDP port on loopback that is free now (the kernel picks it).
int freeUdpPort(int* keepOpen = nullptr) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (keepOpen != nullptr) {
        *keepOpen = fd; // a server that never answers
    } else {
        close(fd);
    }
    return ntohs(address.sin_port);
}

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class QuorvexSync : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvex-sync-test-XXXXXX";
        m_directory = mkdtemp(pattern);
        settings = m_directory / "quorvex.ini";
        log = m_directory / "quorvex.log";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }

    // Starts `quorvex-sync --service --dry-run` without the right to set the
    // clock, its standard output and error going to out; returns its PID.
    pid_t startService(const fs::path& out, const std::string& notifySocket = {}) {
        const pid_t test = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            quorvex::testing::endWithTest(test);
            if (!notifySocket.empty()) {
                setenv("NOTIFY_SOCKET", notifySocket.c_str(), 1);
            }
            freopen(out.c_str(), "w", stdout);
            dup2(fileno(stdout), fileno(stderr));
            const std::string binary = QUORVEX_SYNC_BINARY;
            execlp("setpriv", "setpriv", "--bounding-set", "-sys_time", "--inh-caps", "-sys_time",
                   binary.c_str(), "--service", "--dry-run", "--settings", settings.c_str(),
                   "--log", log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Waits up to 15 s for text to appear in the file.
    static void waitForText(const fs::path& file, const std::string& text) {
        const auto limit = std::chrono::steady_clock::now() + 15s;
        while (fileText(file).find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(20ms);
        }
    }

    // environment: assignments put before the command ("NAME=value ").
    ProgramRun run(const std::string& arguments, const std::string& environment = {}) {
        const fs::path out = m_directory / "out.txt";
        const fs::path err = m_directory / "err.txt";
        const std::string command = environment + NoClock + QUORVEX_SYNC_BINARY + " " + arguments +
                                    " > " + out.string() + " 2> " + err.string() + " < /dev/null";
        const int status = std::system(command.c_str());
        return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(out),
                          fileText(err)};
    }
    std::string files() const {
        return "--settings " + settings.string() + " --log " + log.string();
    }

    fs::path m_directory;
    fs::path settings;
    fs::path log;
};

TEST_F(QuorvexSync, BadUsageExitsTwoWithAClearMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--frobnicate", "unknown option --frobnicate"},
        {"--settings", "--settings: 1 required FILE missing"},
        {"--add onlyname", "--add needs a server name and an address"},
        {"--query=127.0.0.1 --server 127.0.0.2", "--server cannot be used with --query"},
        {"--add a 127.0.0.1 --priority 11", "--priority must be a whole number from 0 to 10"},
        {"--add a 127.0.0.1 --priority -1", "--priority must be a whole number from 0 to 10"},
        {"--add a 127.0.0.1:0", "must be a number from 1 to 65535"},
        {"--server 127.0.0.1:65536", "must be a number from 1 to 65535"},
        {"--server '[::1]:0'", "must be a number from 1 to 65535"},
        {"--yes --no", "--yes and --no cannot be combined"},
        {"--list --server 127.0.0.1", "--server cannot be used with --list"},
        {"--service --list", "--list cannot be combined with --service"},
    };
    for (const auto& [arguments, message] : cases) {
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments;
        EXPECT_NE(result.err.find(message), std::string::npos) << arguments << ": " << result.err;
        // One line that says what is wrong, one that says where to look.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
        EXPECT_NE(result.err.find("\nTry 'quorvex-sync --help'.\n"), std::string::npos)
            << arguments;
    }
}

TEST_F(QuorvexSync, AnUnreadableSettingsFileExitsTwo) {
    fs::create_directory(settings); // a directory where the file should be
    EXPECT_EQ(run(files()).exitCode, 2);
    EXPECT_EQ(run("--list " + files().substr(0, files().find(" --log"))).exitCode, 2);
}

TEST_F(QuorvexSync, AddListAndRemoveEditTheStoredListByPriority) {
    const std::string store = "--settings " + settings.string();
    ASSERT_EQ(run("--add low 127.0.0.1:1234 --priority 2 " + store).exitCode, 0);
    ASSERT_EQ(run("--add high 127.0.0.2 --priority 9 --timeout 3 --retries 2 " + store).exitCode,
              0);
    ASSERT_EQ(run("--add mid 127.0.0.3 " + store).exitCode, 0);

    // Counters of an existing server survive a change, whatever the letter case.
    std::string text = fileText(settings);
    const auto attempts = text.find("NumberOfAttempts=0", text.find("ServerName=low"));
    ASSERT_NE(attempts, std::string::npos);
    text.replace(attempts, 18, "NumberOfAttempts=4");
    const auto successes = text.find("NumberOfSuccess=0", text.find("ServerName=low"));
    text.replace(successes, 17, "NumberOfSuccess=3");
    std::ofstream(settings) << text;
    ASSERT_EQ(run("--add LOW 127.0.0.1:1234 --priority 10 " + store).exitCode, 0);

    const ProgramRun listed = run("--list " + store);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const auto at = [&](const std::string& name) { return listed.out.find(name); };
    EXPECT_LT(at("LOW"), at("high"));
    EXPECT_LT(at("high"), at("mid"));
    EXPECT_EQ(listed.out.find("low "), std::string::npos); // one record, renamed
    EXPECT_NE(listed.out.find("75%"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Unknown"), std::string::npos); // no attempts yet

    EXPECT_EQ(run("--remove HIGH " + store).exitCode, 0);
    EXPECT_EQ(run("--remove nosuch " + store).exitCode, 1);
    const ProgramRun after = run("--list " + store);
    EXPECT_EQ(after.out.find("high"), std::string::npos);
    EXPECT_NE(after.out.find("mid"), std::string::npos);
}

// Scripts read --json output with a JSON parser; a stored name that is not
// UTF-8 (here Latin-1) must not make it invalid. Values are given both as
// --opt=value and --opt value.
TEST_F(QuorvexSync, JsonOutputStaysValidForANameThatIsNotUtf8) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer chrony({.fakeTime = "+30"});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    const std::string name = "caf\xe9";
    const std::string shown = "caf\xef\xbf\xbd"; // U+FFFD in place of the byte
    ASSERT_EQ(run("--add '" + name + "' " + chrony.address() + " --settings=" + settings.string())
                  .exitCode,
              0);

    const ProgramRun listed = run("--list --json --settings " + settings.string());
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const auto list = nlohmann::json::parse(listed.out);
    ASSERT_EQ(list.size(), 1u) << listed.out;
    EXPECT_EQ(list[0]["name"], shown);
    EXPECT_EQ(list[0]["address"], chrony.address());

    // The server chosen by its configured name.
    const ProgramRun updated = run("--dry-run --json --server='" + name +
                                   "' --settings=" + settings.string() + " --log " + log.string());
    ASSERT_EQ(updated.exitCode, 0) << updated.out << updated.err;
    const auto update = nlohmann::json::parse(updated.out); // one document, nothing else
    EXPECT_EQ(update["success"], true);
    EXPECT_NEAR(update["simulated_step_s"].get<double>(), 30.0, 1.0);
    EXPECT_NE(update["status"].get<std::string>().find(shown), std::string::npos) << updated.out;

    const ProgramRun queried = run("--query=" + chrony.address() + " --timeout 5 --json");
    ASSERT_EQ(queried.exitCode, 0) << queried.err;
    const auto query = nlohmann::json::parse(queried.out);
    EXPECT_EQ(query["status"], "Available");
    EXPECT_NEAR(query["offset_ms"].get<double>(), 30000.0, 1000.0);
}

TEST_F(QuorvexSync, DryRunSynchronisesWithoutTheRightToSetTheClockAndLeavesNoFalseHistory) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer chrony({.fakeTime = "+400"});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    ASSERT_EQ(run("--add local " + chrony.address() + " --settings " + settings.string()).exitCode,
              0);

    const ProgramRun result = run(files() + " --dry-run");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Trying local."), std::string::npos);
    // The measured offset may come out a millisecond short of 400 s when the
    // machine is busy, so read it back rather than match its text.
    const auto reported = result.out.find("local Last update: ");
    ASSERT_NE(reported, std::string::npos) << result.out;
    int seconds = 0, milliseconds = 0;
    std::sscanf(result.out.c_str() + reported, "local Last update: %ds %dms", &seconds,
                &milliseconds);
    EXPECT_NEAR(seconds * 1000 + milliseconds, 400'000, 50) << result.out;
    EXPECT_NE(result.out.find("Synchronized with local (dry run)"), std::string::npos);
    EXPECT_NE(result.out.find("Dry run: the system clock was not changed"), std::string::npos);
    // The simulated correction is in no stored figure.
    const std::string stored = fileText(settings);
    EXPECT_NE(stored.find("NumberOfAttempts=0"), std::string::npos) << stored;
    EXPECT_NE(stored.find("NumberOfSuccess=0"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("NumberOfCorrections=1"), std::string::npos) << stored;
    // The log line carries the real time, not the simulated one 400 s ahead.
    const std::string logText = fileText(log);
    const auto line = logText.find("Synchronized with local (dry run)");
    ASSERT_NE(line, std::string::npos) << logText;
    std::tm stamp{};
    ASSERT_NE(strptime(logText.substr(line - 20, 19).c_str(), "%m-%d-%Y %H:%M:%S", &stamp),
              nullptr);
    stamp.tm_isdst = -1;
    EXPECT_LT(std::abs(std::difftime(std::mktime(&stamp), std::time(nullptr))), 60.0) << logText;
    // The terminal shows the same line dated in ISO 8601; the file keeps its own dates.
    const auto shown = result.out.find("Synchronized with local (dry run)");
    ASSERT_GE(shown, 20u) << result.out;
    std::tm iso{};
    EXPECT_NE(strptime(result.out.substr(shown - 20, 19).c_str(), "%Y-%m-%d %H:%M:%S", &iso),
              nullptr)
        << result.out;

    // The same run without --dry-run really tries: without the right to set
    // the clock it asks timedated, which is not on the test's bus, and that
    // fails the whole update with both ways out named.
    const ProgramRun real = run(files());
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_NE(real.out.find("Cannot set the clock: install systemd-timedated or setcap"),
              std::string::npos)
        << real.out;
    EXPECT_NE(real.out.find("systemd-timedated is not there"), std::string::npos) << real.out;
    EXPECT_NE(real.out.find("setcap cap_sys_time+ep"), std::string::npos) << real.out;
}

TEST_F(QuorvexSync, TheStatusSettingsAreReadAsTheWindowReadsThem) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    // Keep everything (the window's 4294967295), and log nothing new.
    std::ofstream(settings) << "[Status]\nHistoryLength=4294967295\nLogErrors=0\n";
    std::ofstream(log) << "01-02-2001 10:00:00 An event of long ago\n";

    const ProgramRun result = run(files() + " --dry-run --server " + chrony.address());
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string logText = fileText(log);
    EXPECT_NE(logText.find("An event of long ago"), std::string::npos) << logText;
    EXPECT_EQ(logText.find("Synchronized with"), std::string::npos) << logText;
}

TEST_F(QuorvexSync, ASilentServerIsGivenUpAfterItsTimeoutAndTheNextOneSynchronises) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    int silentSocket = -1;
    const int silentPort = freeUdpPort(&silentSocket);
    const std::string store = " --settings " + settings.string();
    ASSERT_EQ(run("--add silent 127.0.0.1:" + std::to_string(silentPort) +
                  " --priority 9 --timeout 1" + store)
                  .exitCode,
              0);
    ASSERT_EQ(run("--add good " + chrony.address() + " --priority 5" + store).exitCode, 0);

    const auto start = std::chrono::steady_clock::now();
    const ProgramRun result = run(files() + " --dry-run");
    const auto took = std::chrono::steady_clock::now() - start;
    close(silentSocket);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // The query gives up a tenth before the timeout, to tell why.
    EXPECT_GE(took, 900ms);
    const auto failed = result.out.find("Failed silent (127.0.0.1:");
    const auto succeeded = result.out.find("good Last update: ");
    ASSERT_NE(failed, std::string::npos) << result.out;
    ASSERT_NE(succeeded, std::string::npos) << result.out;
    EXPECT_LT(failed, succeeded);
}

TEST_F(QuorvexSync, ACorrectionOverTheLimitIsRefusedWithExitOne) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer chrony({.fakeTime = "+1000"}); // the limit is 500 s by default
    ASSERT_TRUE(chrony.running()) << chrony.log();
    const ProgramRun refused = run(files() + " --dry-run --server " + chrony.address());
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("has drift too large"), std::string::npos) << refused.out;
    // What was refused, the limit, and how to take it anyway.
    EXPECT_NE(refused.out.find("The clock is 1000."), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("more than the limit of 500 s, so it was left alone. Run "
                               "quorvex-sync --yes to correct it anyway."),
              std::string::npos)
        << refused.out;

    // Answered by the user: the same correction goes through.
    const ProgramRun accepted = run(files() + " --dry-run --yes --server " + chrony.address());
    EXPECT_EQ(accepted.exitCode, 0) << accepted.out << accepted.err;
    EXPECT_NE(accepted.out.find("User over-ride on max time correction"), std::string::npos);
    // --server leaves the stored list alone.
    EXPECT_EQ(fileText(settings).find("SERVER000"), std::string::npos);
}

TEST_F(QuorvexSync, AtATerminalTheLargeCorrectionIsAskedAndAYesTakesIt) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer chrony({.fakeTime = "+1000"}); // the limit is 500 s by default
    ASSERT_TRUE(chrony.running()) << chrony.log();
    // The program's standard input and output are a terminal of the test's own.
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string binary = QUORVEX_SYNC_BINARY;
        const std::string settingsArgument = settings.string();
        const std::string logArgument = log.string();
        const std::string server = chrony.address();
        execlp("setpriv", "setpriv", "--bounding-set", "-sys_time", "--inh-caps", "-sys_time",
               binary.c_str(), "--settings", settingsArgument.c_str(), "--log", logArgument.c_str(),
               "--dry-run", "--server", server.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        pollfd watch{terminal, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || ::poll(&watch, 1, 200) < 0) {
            break;
        }
        char buffer[512];
        const ssize_t n =
            (watch.revents & (POLLIN | POLLHUP)) ? ::read(terminal, buffer, sizeof buffer) : 0;
        if (n < 0 || ((watch.revents & POLLHUP) && n == 0)) {
            break; // the program has gone
        }
        seen.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (!answered && seen.find("OK to continue? [y/N]") != std::string::npos) {
            ASSERT_EQ(::write(terminal, "y\n", 2), 2);
            answered = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(answered) << seen;
    EXPECT_NE(seen.find("Large Time Drift!"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Time drift of 1000s"), std::string::npos) << seen;
    EXPECT_NE(seen.find("User over-ride on max time correction"), std::string::npos) << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
}

TEST_F(QuorvexSync, TheServiceSynchronisesAtStartAndStopsCleanlyOnSigterm) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    ASSERT_EQ(run("--add local " + chrony.address() + " --settings " + settings.string()).exitCode,
              0);

    // systemd's end of sd_notify: a datagram socket of the test's own.
    const fs::path notifyPath = m_directory / "notify";
    const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un notifyAddress{};
    notifyAddress.sun_family = AF_UNIX;
    std::snprintf(notifyAddress.sun_path, sizeof notifyAddress.sun_path, "%s", notifyPath.c_str());
    ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&notifyAddress), sizeof notifyAddress), 0);
    std::string notified;
    auto readNotifications = [&] {
        char datagram[512];
        for (ssize_t n; (n = recv(notify, datagram, sizeof datagram, MSG_DONTWAIT)) > 0;) {
            notified.append(datagram, static_cast<std::size_t>(n)).push_back('|');
        }
    };

    const fs::path out = m_directory / "service.out";
    const pid_t pid = startService(out, notifyPath.string());
    const auto limit = std::chrono::steady_clock::now() + 15s;
    while ((fileText(out).find("Synchronized with local") == std::string::npos ||
            notified.find("STATUS=local Last update") == std::string::npos) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(20ms);
        readNotifications();
    }
    // The journal reads the priority from the prefix of each line.
    const std::string lines = fileText(out);
    const auto synchronised = lines.find("Synchronized with local");
    EXPECT_TRUE(synchronised != std::string::npos &&
                lines.compare(lines.rfind('\n', synchronised) + 1, 3, "<6>") == 0)
        << lines;
    EXPECT_EQ(notified.rfind("READY=1\n", 0), 0u) << notified;
    EXPECT_NE(notified.find("STATUS=local Last update: "), std::string::npos) << notified;

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    readNotifications();
    close(notify);
    EXPECT_NE(notified.find("|STOPPING=1|"), std::string::npos) << notified;
    EXPECT_NE(fileText(out).find("<5>quorvex-sync: signal 15, stopping"), std::string::npos);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A dry run keeps the stored counters as they were.
    EXPECT_NE(fileText(settings).find("NumberOfSuccess=0"), std::string::npos);
    EXPECT_NE(fileText(log).find("Synchronized with local (dry run)"), std::string::npos);
}

TEST_F(QuorvexSync, WithoutTheRightItAsksTimedatedAndSwitchesAutomaticSyncOffOnlyWhenTold) {
    QUORVEX_REQUIRE_CHRONYD(false);
    QUORVEX_REQUIRE_TIMEDATED_STANDIN();
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    TimedatedStandIn timedated([] {
        TimedatedStandIn::Options options;
        options.ntp = true;
        // Like timedated: SetNTP answers before the NTP unit has stopped.
        options.ntpLagMs = 300;
        return options;
    }());
    ASSERT_TRUE(timedated.running()) << timedated.log();
    const std::string bus = "QUORVEX_SYSTEM_BUS_ADDRESS=" + timedated.address() + " ";
    const std::string server = files() + " --server " + chrony.address();

    // Refused: told in plain words with both ways out, and the clock was not asked twice.
    const ProgramRun refused = run(server, bus);
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("--disable-system-sync"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("timedatectl set-ntp false"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("Synchronized"), std::string::npos) << refused.out;
    ASSERT_EQ(timedated.calls().size(), 1u);
    // Standard input is no terminal here: no password dialog may come up.
    EXPECT_TRUE(timedated.calls()[0].ends_with(" True False")) << timedated.calls()[0];

    const ProgramRun allowed = run(server + " --disable-system-sync", bus);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
    EXPECT_NE(allowed.out.find("Synchronized with"), std::string::npos) << allowed.out;
    const std::vector<std::string> calls = timedated.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "SetNTP False True");
    // chronyd serves this machine's own clock: a correction of well under a second, in µs.
    long long offset = 0;
    ASSERT_EQ(std::sscanf(calls[3].c_str(), "SetTime %lld True True", &offset), 1) << calls[3];
    EXPECT_LT(std::llabs(offset), 1'000'000);
}

} // namespace

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(QuorvexSync, FilesThatCannotBeWrittenAreToldOnceAndFailTheRun) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    // Nothing can be created below /proc, not even by root.
    const ProgramRun result =
        run("--settings /proc/quorvex-none/q.ini --log /proc/quorvex-none/q.log"
            " --dry-run --server " +
            chrony.address());
    // The update itself worked, but what it counted is lost: that is a failure.
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("Synchronized with"), std::string::npos) << result.out;
    EXPECT_EQ(occurrences(result.err, "Could not save settings: "), 1u) << result.err;
    EXPECT_EQ(occurrences(result.err, "Could not write the log file: "), 1u) << result.err;
    EXPECT_NE(result.out.find("Could not write the log file: "), std::string::npos);
}

TEST_F(QuorvexSync, AFifoInPlaceOfTheSettingsOrTheLogIsRefusedAtOnce) {
    // Before, the open waited for a writer for ever and only SIGKILL ended it.
    const std::string killAfter = "timeout -s KILL 10 ";
    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    ProgramRun result = run(files() + " --dry-run", killAfter);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "quorvex-sync: cannot read the settings file " + settings.string() +
                              ": it is a FIFO, not a regular file\n");

    // No server to wait for: the run is over as soon as the files are.
    fs::remove(settings);
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    start = std::chrono::steady_clock::now();
    result = run(files() + " --dry-run", killAfter);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(occurrences(result.err, "cannot read the log file " + log.string() +
                                          ": it is a FIFO, not a regular file"),
              1u)
        << result.err;
    EXPECT_EQ(occurrences(result.err, "Could not write the log file: " + log.string() +
                                          ": it is a FIFO, not a regular file"),
              1u)
        << result.err;
}

TEST_F(QuorvexSync, AMalformedLimitKeepsTheDefaultAndIsToldOnce) {
    QUORVEX_REQUIRE_CHRONYD(true);
    ChronyServer chrony({.fakeTime = "+1000"});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    // Read as 0, this switched the limit off and the step went through.
    std::ofstream(settings) << "[Update]\nIgnoreLargeCorrections=1\nMaxCorrectionSize=0x1F4\n";
    const ProgramRun refused = run(files() + " --dry-run --server " + chrony.address());
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("has drift too large"), std::string::npos) << refused.out;
    const std::string note = "The maximum correction size \"0x1F4\" in the settings file is not "
                             "a whole number of seconds from 1 to 86400; the limit stays at 500 "
                             "seconds.";
    EXPECT_EQ(occurrences(fileText(log), note), 1u) << fileText(log);
}

// Not told to update at start, with hours to its first update, the service
// sleeps; it wakes at once for a change of its settings file and for a signal.
TEST_F(QuorvexSync, TheIdleServiceSleepsUntilItsScheduleOrASettingsChange) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    ASSERT_EQ(run("--add local " + chrony.address() + " --settings " + settings.string()).exitCode,
              0);
    std::ofstream(settings, std::ios::app) << "[Update]\nSynchronizeOnStartup=0\n";

    const fs::path out = m_directory / "service.out";
    const pid_t pid = startService(out);
    // Each time the main thread sleeps and is woken counts as a voluntary
    // context switch; an idle service has no reason to wake at all (a 700 ms
    // tick would give four or more here).
    auto mainThreadSwitches = [pid] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                             "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                return std::stol(line.substr(line.find(':') + 1));
            }
        }
        return -1L;
    };
    std::this_thread::sleep_for(1s);
    const long before = mainThreadSwitches();
    std::this_thread::sleep_for(3s);
    const long after = mainThreadSwitches();
    EXPECT_GE(before, 0);
    EXPECT_LE(after - before, 1);
    EXPECT_EQ(fileText(out).find("Trying local."), std::string::npos) << fileText(out);

    // An interval of zero makes the update due as soon as the file is read again.
    std::string text = fileText(settings);
    const std::string key = "SynchronizeOnStartup=0\n";
    text.insert(text.find(key) + key.size(), "TimeValueName=Minutes\nFixedInterval=0\n");
    std::ofstream(settings, std::ios::trunc) << text;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (fileText(out).find("Trying local.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(fileText(out).find("Trying local."), std::string::npos) << fileText(out);

    const auto stopAsked = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 1s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

namespace {

TEST_F(QuorvexSync, OverlongAddressesAndControlCharactersAreRefusedAtInput) {
    // 64 characters: cutting to the 63 a record holds would change the port.
    const std::string longAddress = std::string(58, 'a') + ":12345";
    ProgramRun result =
        run("--add a " + longAddress + " " + files().substr(0, files().find(" --log")));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("longer than 63 characters"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(settings));

    result = run("--add \"$(printf 'evil\\033]0;owned\\007')\" 127.0.0.1 --settings " +
                 settings.string());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("contains control characters"), std::string::npos) << result.err;
    // The complaint shows the name without its escape sequence.
    EXPECT_EQ(result.err.find('\033'), std::string::npos);
    EXPECT_FALSE(fs::exists(settings));
}

TEST_F(QuorvexSync, SimultaneousAddsFromTwoCopiesLoseNothing) {
    const std::string program = NoClock + QUORVEX_SYNC_BINARY + " --settings " + settings.string();
    std::string script;
    for (int pair = 0; pair < 10; ++pair) {
        script += program + " --add a" + std::to_string(pair) + " 127.0.0.1 >/dev/null & " +
                  program + " --add b" + std::to_string(pair) + " 127.0.0.2 >/dev/null & wait; ";
    }
    ASSERT_EQ(std::system(script.c_str()), 0);
    const std::string stored = fileText(settings);
    EXPECT_NE(stored.find("NServers=20"), std::string::npos) << stored;
    for (int pair = 0; pair < 10; ++pair) {
        EXPECT_NE(stored.find("ServerName=a" + std::to_string(pair) + "\n"), std::string::npos);
        EXPECT_NE(stored.find("ServerName=b" + std::to_string(pair) + "\n"), std::string::npos);
    }
}

TEST_F(QuorvexSync, AClosedOutputPipeDoesNotStopTheSave) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]); // nobody reads: every line written gets EPIPE (and SIGPIPE)
    const pid_t test = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        quorvex::testing::endWithTest(test);
        dup2(ends[1], STDOUT_FILENO);
        const std::string binary = QUORVEX_SYNC_BINARY;
        const std::string address = chrony.address();
        execlp("setpriv", "setpriv", "--bounding-set", "-sys_time", "--inh-caps", "-sys_time",
               binary.c_str(), "--dry-run", "--server", address.c_str(), "--settings",
               settings.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The saves at the end were made: a dry run writes the stored figures back.
    EXPECT_NE(fileText(settings).find("[Drift]"), std::string::npos) << fileText(settings);
    EXPECT_NE(fileText(log).find("Synchronized with"), std::string::npos);
}

TEST_F(QuorvexSync, AServerAddedWhileTheServiceRunsOutlivesIt) {
    QUORVEX_REQUIRE_CHRONYD(false);
    ChronyServer chrony({});
    ASSERT_TRUE(chrony.running()) << chrony.log();
    ASSERT_EQ(run("--add local " + chrony.address() + " --settings " + settings.string()).exitCode,
              0);
    const fs::path out = m_directory / "service.out";
    const pid_t pid = startService(out);
    waitForText(out, "Synchronized with local");
    EXPECT_EQ(run("--add later 127.0.0.9 --settings " + settings.string()).exitCode, 0);
    EXPECT_EQ(run("--remove local --settings " + settings.string()).exitCode, 0);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The service's saves bring back nothing that was removed and drop
    // nothing that was added; being a dry run, they add no counts.
    const std::string stored = fileText(settings);
    EXPECT_NE(stored.find("ServerName=later"), std::string::npos) << stored;
    EXPECT_NE(stored.find("NServers=1"), std::string::npos) << stored;
    EXPECT_NE(stored.find("NumberOfCorrections=0"), std::string::npos) << stored;
}

} // namespace
