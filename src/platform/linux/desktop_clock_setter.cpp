// Direct set with the capability, systemd-timedated without it.

#include "platform/linux/desktop_clock_setter.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace quorvex {

using namespace std::chrono;

DesktopClockSetter::DesktopClockSetter(TimedatedClient timedated)
    : m_timedated(std::move(timedated)) {}

bool DesktopClockSetter::holdsClockCapability() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_SYS_TIME)].effective & CAP_TO_MASK(CAP_SYS_TIME)) != 0;
}

ClockSetResult DesktopClockSetter::setUtc(UtcTime time, const ClockSetRequest& request) {
    // Asked each time: a process may drop the capability while it runs.
    if (holdsClockCapability()) {
        return m_direct.setUtc(time, request);
    }
    // The difference from this clock now; timedated applies it to its own
    // clock when polkit has answered.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const UtcTime nowUtc{
        duration_cast<microseconds>(seconds{now.tv_sec} + nanoseconds{now.tv_nsec})};
    return m_timedated.setTimeRelative(time - nowUtc, request);
}

ClockSetResult DesktopClockSetter::disableAutomaticSync(const ClockSetRequest& request) {
    return m_timedated.disableNtp(request);
}

std::unique_ptr<ClockSetter> makeSystemClockSetter(std::optional<std::string> systemBusAddress) {
    return std::make_unique<DesktopClockSetter>(TimedatedClient(std::move(systemBusAddress)));
}

} // namespace quorvex
