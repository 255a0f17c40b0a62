#pragma once
// Sets the clock itself with clock_settime(CLOCK_REALTIME). Works only with the
// right to set the time (root, CAP_SYS_TIME, as the service has it).

#include "platform/clock_setter.h"

namespace quorvex {

class DirectClockSetter : public ClockSetter {
public:
    ClockSetResult setUtc(UtcTime time, const ClockSetRequest& request) override;
    // There is no system synchronisation this driver could switch off.
    ClockSetResult disableAutomaticSync(const ClockSetRequest& request) override;
};

} // namespace quorvex
