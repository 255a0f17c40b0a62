#pragma once
// A private D-Bus daemon with a systemd-timedated stand-in on it (the
// python-dbusmock template tests/support/timedated_standin.py). The program is
// pointed at this bus and never at the machine's own. Both processes are
// stopped by PID in the destructor, also when the test fails.

#include "support/private_system_bus.h"

#include <string>
#include <vector>

namespace quorvex::testing {

class TimedatedStandIn {
public:
    struct Options {
        bool ntp = false;         // the system's automatic synchronisation is on
        std::string refuse;       // "", "denied", "password", "noagent" or "dismissed" (what polkit
                                  // says), "hang"
        bool startService = true; // false: the bus only, with no timedated on it
        int ntpLagMs = 0;         // SetNTP answers this long before NTP reads its new value
    };

    explicit TimedatedStandIn(Options options);

    // Whether the tools are here (dbus-daemon, python3-dbusmock).
    static bool available() { return PrivateSystemBus::available(); }
    bool running() const { return m_ready; }
    // The private bus, for QUORVEX_SYSTEM_BUS_ADDRESS.
    std::string address() const { return m_bus.address(); }
    // Method calls the stand-in received, e.g. "SetTime -1500000 True False".
    std::vector<std::string> calls() const;
    std::string log() const { return m_bus.log(); }
    // The bus itself, for more stand-ins beside timedated (logind).
    PrivateSystemBus& bus() { return m_bus; }

private:
    PrivateSystemBus m_bus;
    bool m_ready = false;
};

} // namespace quorvex::testing

#define QUORVEX_REQUIRE_TIMEDATED_STANDIN() QUORVEX_REQUIRE_PRIVATE_SYSTEM_BUS()
