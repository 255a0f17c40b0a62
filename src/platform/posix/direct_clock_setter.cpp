// The clock set by the process itself.

#include "platform/posix/direct_clock_setter.h"

#include <cerrno>
#include <system_error>
#include <time.h>

namespace quorvex {

using namespace std::chrono;

ClockSetResult DirectClockSetter::setUtc(UtcTime time, const ClockSetRequest&) {
    const auto secs = floor<seconds>(time);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(secs.time_since_epoch().count());
    ts.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(time - secs).count());
    if (::clock_settime(CLOCK_REALTIME, &ts) != 0) {
        const int error = errno;
        // EINVAL: this time is out of the clock's range; EPERM: no set is allowed.
        return {error == EINVAL ? ClockSetOutcome::TimeRejected : ClockSetOutcome::Failed,
                std::error_code(error, std::generic_category()).message()};
    }
    return {};
}

ClockSetResult DirectClockSetter::disableAutomaticSync(const ClockSetRequest&) {
    return {ClockSetOutcome::Failed, "no automatic synchronisation to switch off"};
}

} // namespace quorvex
