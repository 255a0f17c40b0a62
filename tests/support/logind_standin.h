#pragma once
// python-dbusmock's logind template on a private bus, with the test process in
// one login session of the kind a test asks for (active or in the background,
// at the seat or remote, graphical or text), or in none. The bus stops it.

#include "support/private_system_bus.h"

#include <string>

namespace quorvex::testing {

struct LogindSession {
    bool exists = true; // false: GetSessionByPID answers that there is none
    bool active = true;
    bool remote = false;
    std::string type = "x11"; // logind's session Type: "x11", "wayland", "tty"
};

// Starts logind on bus with one session for this process; false (the bus's
// log tells why) when it does not come up.
bool startLogind(PrivateSystemBus& bus);
// Makes this process's session the one described.
bool setLogindSession(PrivateSystemBus& bus, const LogindSession& session);

} // namespace quorvex::testing
