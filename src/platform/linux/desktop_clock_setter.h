#pragma once
// The clock set the way a Linux desktop does it: a process that holds
// CAP_SYS_TIME (the service, root) sets it itself; any other asks
// systemd-timedated, which asks polkit whether the user may.

#include "platform/clock_setter.h"
#include "platform/linux/timedated_client.h"
#include "platform/posix/direct_clock_setter.h"

namespace quorvex {

class DesktopClockSetter : public ClockSetter {
public:
    explicit DesktopClockSetter(TimedatedClient timedated);

    ClockSetResult setUtc(UtcTime time, const ClockSetRequest& request) override;
    ClockSetResult disableAutomaticSync(const ClockSetRequest& request) override;

    // Whether this process may set the clock itself (CAP_SYS_TIME in its effective set).
    static bool holdsClockCapability();

private:
    DirectClockSetter m_direct;
    TimedatedClient m_timedated;
};

} // namespace quorvex
