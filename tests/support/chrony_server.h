#pragma once
// A real NTP server for tests: chronyd on a free loopback port, in a temporary
// folder of its own, never touching this machine's clock (-x). Under libfaketime
// its clock can be off by a known amount. It is stopped by its process id when
// the object goes, and by the kernel when the test process ends without that.

#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvex::testing {

class ChronyServer {
public:
    struct Options {
        // libfaketime's offset, always signed ("+3600", "-125.5"); empty: none.
        std::string fakeTime;
        // Serve the local clock as stratum 8; without it chronyd has no
        // reference and answers with leap indicator 3.
        bool localReference = true;
        // Listen on ::1 instead of 127.0.0.1.
        bool ipv6 = false;
        // More chrony.conf lines (an NTS key exchange, say).
        std::vector<std::string> extraConfig{};
    };

    static bool chronydInstalled();
    // The chronyc unpacked with that chronyd (bin/ beside its sbin/), or
    // empty when there is none.
    static std::string chronycPath();
    // The libfaketime library to preload, or empty when it is not installed.
    static std::string libfaketimePath();

    explicit ChronyServer(Options options);
    ~ChronyServer();
    ChronyServer(const ChronyServer&) = delete;
    ChronyServer& operator=(const ChronyServer&) = delete;

    // Whether the server answered after its start.
    bool running() const { return m_running; }
    pid_t pid() const { return m_pid; }
    std::uint16_t port() const { return m_port; }
    // "127.0.0.1:PORT", or "[::1]:PORT" for a server on IPv6
    std::string address() const;
    // What chronyd wrote to its standard error, for a failing test's message.
    std::string log() const;

private:
    bool waitUntilAnswering() const;
    void stop();

    std::string m_folder;
    std::uint16_t m_port = 0;
    bool m_ipv6 = false;
    pid_t m_pid = -1;
    bool m_running = false;
};

} // namespace quorvex::testing

// Skips the calling test when chronyd (or libfaketime, when a shift is wanted)
// is missing: scripts/setup installs them.
#define QUORVEX_REQUIRE_CHRONYD(needFaketime)                                                      \
    do {                                                                                           \
        if (!::quorvex::testing::ChronyServer::chronydInstalled()) {                               \
            GTEST_SKIP() << "chronyd is missing: scripts/setup --test unpacks it";                 \
        }                                                                                          \
        if ((needFaketime) && ::quorvex::testing::ChronyServer::libfaketimePath().empty()) {       \
            GTEST_SKIP() << "libfaketime is not installed";                                        \
        }                                                                                          \
    } while (false)
