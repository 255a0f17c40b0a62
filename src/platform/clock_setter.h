#pragma once
// The one operation that changes the machine's clock, behind one interface with
// a driver per way of doing it: directly with the right to set the time, through
// the system's time service, or not at all (dry run). The engine never knows
// which one it has; it only learns how a set ended.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace quorvex {

// Microseconds since 1970-01-01 UTC.
using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;
// Nanoseconds since 1970-01-01 UTC: the timestamps of an exchange.
using PreciseTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// How a request to set the clock ended. Every refusal but Failed is one that
// any server's time would meet as well.
enum class ClockSetOutcome {
    Set,
    NotAuthorised,      // the system's policy said no, for a reason not known here
    NotAMember,         // it said no: the user is not in the group quorvex, whom it lets
    NotInActiveSession, // it said no: this process's session is remote, in the background or none
    GroupRuleMissing,   // it said no to a member at the machine: the group's rule is not in effect
    PasswordNeeded,     // the policy wants a password, and the request could not ask for one
    NoPasswordAgent,    // the request could ask for a password, but no password agent answered
    Dismissed,          // the user closed the password dialog
    AutomaticSyncOn,    // the system's own time synchronisation is on and keeps the clock
    NoWay,              // no time service to ask and no right to set the clock directly
    TimeRejected,       // the system refused this time (out of range), not every set:
                        // a time from another server may still be taken
    Failed,             // anything else; detail holds the system's reason
};

struct ClockSetResult {
    ClockSetOutcome outcome = ClockSetOutcome::Set;
    // The system's own reason ("Operation not permitted"); may be empty on a refusal.
    std::string detail;

    bool set() const { return outcome == ClockSetOutcome::Set; }
};

struct ClockSetRequest {
    // The user started this update and is there to answer a password dialog.
    // Without it no dialog ever comes up.
    bool interactive = false;
    // Withdraws a request that waits for the system (or for the user).
    std::stop_token stop;
};

class ClockSetter {
public:
    virtual ~ClockSetter() = default;

    // Steps the clock to the given UTC time. A driver that goes through a service
    // hands it the difference from its own clock (positive: step forwards), so
    // that the time a password dialog stands open does not make it stale.
    virtual ClockSetResult setUtc(UtcTime time, const ClockSetRequest& request) = 0;

    // Switches the system's automatic time synchronisation off. Only ever on
    // the user's say-so.
    virtual ClockSetResult disableAutomaticSync(const ClockSetRequest& request) = 0;
};

// The system's own driver, picked by the build. systemBusAddress: the bus to
// ask instead of the system bus (ProcessEnvironment::systemBusAddress); when
// given, it is the only one tried.
std::unique_ptr<ClockSetter> makeSystemClockSetter(std::optional<std::string> systemBusAddress);

// The words the event log uses for a refusal: what happened and the way out.
std::string clockSetRefusalText(const ClockSetResult& result);
// The same, short enough for the status line (StatusText::MaxLength).
std::string clockSetStatusText(const ClockSetResult& result);

} // namespace quorvex
