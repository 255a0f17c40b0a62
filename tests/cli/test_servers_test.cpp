// The servers and buses the tests start end with the test process, also
// when it is killed (CTest's timeout) and runs no destructor.

#include "support/chrony_server.h"
#include "support/private_system_bus.h"
#include "support/scratch_folder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using quorvex::testing::ChronyServer;
using quorvex::testing::PrivateSystemBus;

// A process that is gone or a zombie nobody reaped yet has ended.
bool ended(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    return field == "Z";
}

// Runs start() in a child that stands for a test, kills that child with
// SIGKILL once it has told the pid of what it started, and answers whether
// the started process ended within 5 s (or is ended here, by its pid).
bool endsWithAKilledTest(pid_t (*start)()) {
    // What the killed test leaves in the temporary folder goes with this one.
    const quorvex::testing::ScratchFolder folder("quorvex-killed-test");
    int ends[2];
    if (::pipe(ends) != 0) {
        return false;
    }
    const pid_t test = ::fork();
    if (test == 0) {
        ::close(ends[0]);
        ::setenv("TMPDIR", folder.path().c_str(), 1);
        const pid_t started = start();
        if (::write(ends[1], &started, sizeof started) != sizeof started) {
            ::_exit(1);
        }
        ::pause();
        ::_exit(0);
    }
    ::close(ends[1]);
    pid_t started = -1;
    const bool told = ::read(ends[0], &started, sizeof started) == sizeof started && started > 0;
    ::close(ends[0]);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    if (!told) {
        return false;
    }
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!ended(started) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(20ms);
    }
    if (ended(started)) {
        return true;
    }
    ::kill(started, SIGKILL);
    return false;
}

TEST(TestServers, ChronydAndThePrivateBusEndWithAKilledTest) {
    if (!ChronyServer::chronydInstalled()) {
        GTEST_SKIP() << "chronyd is not installed";
    }
    EXPECT_TRUE(endsWithAKilledTest([] {
        static ChronyServer* server = new ChronyServer({}); // the kill ends it, not a destructor
        return server->running() ? server->pid() : pid_t{-1};
    }));
    if (PrivateSystemBus::available()) {
        EXPECT_TRUE(endsWithAKilledTest([] {
            static PrivateSystemBus* bus = new PrivateSystemBus();
            return bus->running() ? bus->daemonPid() : pid_t{-1};
        }));
    }
}

} // namespace
