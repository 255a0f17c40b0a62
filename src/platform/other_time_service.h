#pragma once
// Another program that keeps this machine's clock (systemd-timesyncd, chronyd
// or another time daemon) and how it fares, read from that program and never
// changed; and the one change the window makes on the user's word: handing
// the time over to Quorvex's own service. Two programs that correct one clock
// undo each other's corrections, so the window asks once which of them keeps it.

#include "platform/clock_setter.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace quorvex {

enum class OtherTimeServiceKind {
    None,      // nothing else keeps the clock
    Timesyncd, // systemd-timesyncd, read over the system bus
    Chronyd,   // chronyd, read through chronyc
    Daemon,    // another time daemon, or a time service the system names no further
};

struct OtherTimeServiceState {
    OtherTimeServiceKind kind = OtherTimeServiceKind::None;
    // What to call it ("systemd-timesyncd", "chronyd", "ntpd"); empty for None.
    std::string name;
    // Whether it has the clock synchronised; empty when it does not say.
    std::optional<bool> synchronised;
    // The server it follows as configured ("ntp.ubuntu.com"); empty: none yet.
    std::string server;
    // That server's address, when known and not the same as server.
    std::string serverAddress;
    std::optional<int> stratum;
    // The clock's offset from the server at its last measurement; positive:
    // the local clock was behind.
    std::optional<std::chrono::nanoseconds> offset;
    // How fast the clock runs by itself, ppm; positive: it gains time.
    std::optional<double> driftPpm;
    // How often it asks its server.
    std::optional<std::chrono::seconds> pollInterval;
    // When it last measured, seconds since 1970 UTC.
    std::optional<std::int64_t> lastUpdateUtc;
    // Why nothing more than its name could be read (the system's words), or empty.
    std::string unreadable;

    bool keepsTime() const { return kind != OtherTimeServiceKind::None; }
};

// Who keeps this machine's time, as the window weighs it at start.
struct TimeKeeping {
    // Quorvex's service (quorvex-sync.service) is installed, so the system can
    // be asked to choose it as its time service.
    bool quorvexInstalled = false;
    // It runs (or is starting): it keeps the time.
    bool quorvexRunning = false;
    OtherTimeServiceState other;
};

// How handing the time over to Quorvex's service ended.
enum class ServiceSelection {
    Selected,        // the system chose quorvex-sync.service as its time service and starts it
    NotInstalled,    // quorvex-sync.service is not installed
    OtherUnitFirst,  // the system chose another time service listed before Quorvex's
    NoTimedated,     // no systemd-timedated to ask
    NotAuthorised,   // the system's policy said no
    NoPasswordAgent, // an administrator's password was needed and nothing could ask for it
    Dismissed,       // the user closed the password dialog
    Withdrawn,       // the request was withdrawn while it waited
    Failed,          // anything else; detail holds the system's reason
};

struct ServiceSelectionResult {
    ServiceSelection outcome = ServiceSelection::Selected;
    // The system's own reason, or the unit it chose instead (empty when not known).
    std::string detail;

    bool selected() const { return outcome == ServiceSelection::Selected; }
};

class OtherTimeService {
public:
    virtual ~OtherTimeService() = default;

    // Looks at who keeps the time: Quorvex's service, another one, or nobody.
    // Reads only; a stop request ends the look early with what it has.
    virtual TimeKeeping look(std::stop_token stop) = 0;

    // Has the system choose Quorvex's service as its time service (which stops
    // the other one). Only on the user's word; request.interactive lets the
    // system ask for an administrator's password, and request.stop withdraws
    // it while it waits.
    virtual ServiceSelectionResult letQuorvexKeepTime(const ClockSetRequest& request) = 0;
};

// The system's own, picked by the build. systemBusAddress: as for
// makeSystemClockSetter (a test's bus is the only bus then, and no daemon
// running beside the test counts).
std::unique_ptr<OtherTimeService>
makeSystemOtherTimeService(std::optional<std::string> systemBusAddress);

// Everything known about it, in one line for the event log. nowUtc: seconds
// since 1970, to tell how long ago it last measured.
std::string otherTimeServiceDetails(const OtherTimeServiceState& state, std::int64_t nowUtc);
// An offset as people read it: "+1.2 ms", "-0.017 ms", "+2.500 s".
std::string offsetWords(std::chrono::nanoseconds offset);

} // namespace quorvex
