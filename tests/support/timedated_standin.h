#pragma once
// A private D-Bus daemon with a systemd-timedated stand-in on it (the
// python-dbusmock template tests/support/timedated_standin.py, run with the
// distribution's /usr/bin/python3). The program is pointed at this bus and
// never at the machine's own. Both processes are stopped by PID in the
// destructor, also when the test fails.

#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvex::testing {

class TimedatedStandIn {
public:
    struct Options {
        bool ntp = false;         // the system's automatic synchronisation is on
        std::string refuse;       // "", "denied", "password" or "dismissed" (what polkit says)
        bool startService = true; // false: the bus only, with no timedated on it
    };

    explicit TimedatedStandIn(Options options);
    ~TimedatedStandIn();
    TimedatedStandIn(const TimedatedStandIn&) = delete;
    TimedatedStandIn& operator=(const TimedatedStandIn&) = delete;

    // Whether the tools are here (dbus-daemon, python3-dbusmock).
    static bool available();
    bool running() const { return m_ready; }
    // The private bus, for QUORVEX_SYSTEM_BUS_ADDRESS.
    std::string address() const { return "unix:path=" + m_directory + "/bus"; }
    // Method calls the stand-in received, e.g. "SetTime -1500000 True False".
    std::vector<std::string> calls() const;
    std::string log() const;

private:
    std::string m_directory;
    pid_t m_bus = -1;
    pid_t m_service = -1;
    bool m_ready = false;
};

} // namespace quorvex::testing

#define QUORVEX_REQUIRE_TIMEDATED_STANDIN()                                                        \
    do {                                                                                           \
        if (!::quorvex::testing::TimedatedStandIn::available())                                    \
            GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing (scripts/setup)";          \
    } while (false)
