#pragma once
// Talks to systemd-timedated (org.freedesktop.timedate1) on the system bus with
// sd-bus: sets the time relative to its own clock, switches its automatic
// synchronisation off, and reads whether that is on. Each call opens its own
// connection and waits for the answer in a poll that a stop request ends, so a
// destroyed query never hangs on the bus. A refused set is told by its cause,
// from logind's view of this process's session (on the same bus) and the
// user's membership in the group quorvex.

#include "platform/clock_setter.h"
#include "platform/linux/caller_standing.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace quorvex {

class TimedatedClient {
public:
    // How long disableNtp waits for the system's synchronisation to stop.
    static constexpr std::chrono::seconds NtpStopLimit{20};

    // busAddress: a D-Bus address to use instead of the system bus (tests give
    // the address of a private bus). When given, it is the only bus ever tried.
    // inGroup: whether this process's user is in the group quorvex (tests give
    // their own answer).
    explicit TimedatedClient(std::optional<std::string> busAddress = std::nullopt,
                             GroupMembershipCheck inGroup = memberOfQuorvex);

    // SetTime(offset, relative = true, interactive); positive offset steps forwards, µs.
    ClockSetResult setTimeRelative(std::chrono::microseconds offset,
                                   const ClockSetRequest& request);
    // SetNTP(false, interactive), then waits until timedated's NTP property
    // reads false: timedated answers SetNTP once it has asked systemd to stop
    // the NTP unit, and refuses SetTime until the unit has stopped. Waits at
    // most stopLimit; a stop request ends the wait.
    ClockSetResult disableNtp(const ClockSetRequest& request,
                              std::chrono::milliseconds stopLimit = NtpStopLimit);
    // SetNTP(true, interactive): timedated enables and starts the first NTP
    // unit of its lists that is installed and stops the others. Answers once
    // it has asked systemd to; a refusal is told as for disableNtp.
    ClockSetResult enableNtp(const ClockSetRequest& request);
    // The NTP property; empty when timedated is not there or does not answer.
    std::optional<bool> ntpEnabled(std::stop_token stop);
    // The NTPSynchronized property (the kernel counts the clock synchronised);
    // empty when timedated is not there or does not answer.
    std::optional<bool> ntpSynchronized(std::stop_token stop);

    // This process's user in the group quorvex, from the group database.
    static std::optional<bool> memberOfQuorvex();

private:
    std::optional<std::string> m_busAddress;
    GroupMembershipCheck m_inGroup;
};

} // namespace quorvex
