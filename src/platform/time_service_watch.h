#pragma once
// Finds out whether something else keeps this machine's clock: the system's
// automatic time synchronisation or another time daemon. Two programs that
// correct one clock undo each other's corrections.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace quorvex {

class TimeServiceWatch {
public:
    virtual ~TimeServiceWatch() = default;
    // What keeps the clock besides this program, in a few words ("chronyd"); empty when
    // nothing does.
    virtual std::string otherTimeService(std::stop_token stop) = 0;
};

// The system's own watch, picked by the build. systemBusAddress: as for
// makeSystemClockSetter.
std::unique_ptr<TimeServiceWatch>
makeSystemTimeServiceWatch(std::optional<std::string> systemBusAddress);

} // namespace quorvex
