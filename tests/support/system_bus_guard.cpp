// Points every test process (and the programs it starts) at a system bus that
// does not exist, before any test runs. The program without the right to set
// the clock asks systemd-timedated, and the real one can move this machine's
// clock; a test that wants a time service starts its own on a private bus and
// names that bus explicitly.

#include "support/system_bus_guard.h"

#include <cstdlib>

namespace quorvex::testing {

namespace {

struct SystemBusGuard {
    SystemBusGuard() {
        ::setenv("QUORVEX_SYSTEM_BUS_ADDRESS", DeadSystemBus, 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", DeadSystemBus, 1);
    }
};

const SystemBusGuard guard;

} // namespace

} // namespace quorvex::testing
