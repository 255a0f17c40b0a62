#pragma once
// Talks to systemd-timedated (org.freedesktop.timedate1) on the system bus with
// sd-bus: sets the time relative to its own clock, switches its automatic
// synchronisation off, and reads whether that is on. Each call opens its own
// connection and waits for the answer in a poll that a stop request ends, so a
// destroyed query never hangs on the bus.

#include "platform/clock_setter.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace quorvex {

class TimedatedClient {
public:
    // busAddress: a D-Bus address to use instead of the system bus (tests give
    // the address of a private bus). When given, it is the only bus ever tried.
    explicit TimedatedClient(std::optional<std::string> busAddress = std::nullopt);

    // SetTime(offset, relative = true, interactive); positive offset steps forwards, µs.
    ClockSetResult setTimeRelative(std::chrono::microseconds offset,
                                   const ClockSetRequest& request);
    // SetNTP(false, interactive).
    ClockSetResult disableNtp(const ClockSetRequest& request);
    // The NTP property; empty when timedated is not there or does not answer.
    std::optional<bool> ntpEnabled(std::stop_token stop);

private:
    std::optional<std::string> m_busAddress;
};

} // namespace quorvex
