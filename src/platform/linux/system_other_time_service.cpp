// The system bus first (Quorvex's unit and name, timesyncd's name and
// properties, timedated's view), then the running processes for chronyd and
// other daemons.

#include "platform/linux/system_other_time_service.h"

#include "platform/linux/system_bus.h"
#include "platform/linux/systemd_unit_query.h"
#include "platform/linux/time_daemon_scan.h"
#include "platform/linux/timesyncd_state.h"

#include <cstring>

namespace quorvex {

namespace {

// The NTP units of the distributions' time daemons, as ntp-units.d lists them.
constexpr const char* OtherNtpUnits[] = {"systemd-timesyncd.service",
                                         "chrony.service",
                                         "chronyd.service",
                                         "ntpsec.service",
                                         "ntp.service",
                                         "openntpd.service"};

} // namespace

SystemOtherTimeService::SystemOtherTimeService(std::optional<std::string> busAddress,
                                               std::filesystem::path procRoot,
                                               ChronyTracking chrony)
    : m_busAddress(std::move(busAddress)), m_procRoot(std::move(procRoot)),
      m_chrony(std::move(chrony)) {}

TimeKeeping SystemOtherTimeService::look(std::stop_token stop) {
    TimeKeeping keeping;
    int error = 0;
    const SdBusPtr bus = connectSystemBus(m_busAddress, error);
    TimedatedClient timedated(m_busAddress);
    if (bus) {
        keeping.quorvexInstalled = unitUsable(unitFileState(bus.get(), QuorvexUnit, stop));
        keeping.quorvexRunning = nameHasOwner(bus.get(), QuorvexBusName, stop) == true ||
                                 unitRuns(bus.get(), QuorvexUnit, stop);
        if (nameHasOwner(bus.get(), "org.freedesktop.timesync1", stop) == true) {
            keeping.other = readTimesyncdState(bus.get(), stop);
            // Whether the kernel counts the clock synchronised, which
            // timesyncd sees to once it has an answer.
            keeping.other.synchronised = timedated.ntpSynchronized(stop);
            return keeping;
        }
    }
    const std::string daemon = m_procRoot.empty() ? std::string() : runningTimeDaemon(m_procRoot);
    if (daemon == "chronyd") {
        keeping.other = m_chrony.read(stop);
    } else if (!daemon.empty()) {
        keeping.other.kind = OtherTimeServiceKind::Daemon;
        keeping.other.name = daemon;
    } else if (bus && !keeping.quorvexRunning && timedated.ntpEnabled(stop) == true) {
        // One of the system's NTP units runs, and it is none of those known here.
        keeping.other.kind = OtherTimeServiceKind::Daemon;
        keeping.other.name = "the system's time service";
        keeping.other.synchronised = timedated.ntpSynchronized(stop);
    }
    return keeping;
}

ServiceSelectionResult SystemOtherTimeService::letQuorvexKeepTime(const ClockSetRequest& request) {
    int error = 0;
    const SdBusPtr bus = connectSystemBus(m_busAddress, error);
    if (!bus) {
        return {ServiceSelection::NoTimedated, std::strerror(-error)};
    }
    // timedated would pick whatever else is listed, or nothing.
    if (!unitUsable(unitFileState(bus.get(), QuorvexUnit, request.stop))) {
        return {ServiceSelection::NotInstalled, {}};
    }
    const ClockSetResult on = TimedatedClient(m_busAddress).enableNtp(request);
    if (request.stop.stop_requested()) {
        return {ServiceSelection::Withdrawn, {}};
    }
    switch (on.outcome) {
    case ClockSetOutcome::Set:
        break;
    case ClockSetOutcome::NoWay:
        return {ServiceSelection::NoTimedated, on.detail};
    case ClockSetOutcome::NotAuthorised:
    case ClockSetOutcome::NotAMember:
    case ClockSetOutcome::NotInActiveSession:
    case ClockSetOutcome::GroupRuleMissing:
        return {ServiceSelection::NotAuthorised, on.detail};
    case ClockSetOutcome::PasswordNeeded:
    case ClockSetOutcome::NoPasswordAgent:
        return {ServiceSelection::NoPasswordAgent, on.detail};
    case ClockSetOutcome::Dismissed:
        return {ServiceSelection::Dismissed, on.detail};
    case ClockSetOutcome::AutomaticSyncOn:
    case ClockSetOutcome::TimeRejected:
    case ClockSetOutcome::Failed:
        return {ServiceSelection::Failed, on.detail};
    }
    // timedated enables the unit it chose before it answers, and disables the
    // others: Quorvex's enabled means it was the one.
    const std::optional<std::string> state = unitFileState(bus.get(), QuorvexUnit, request.stop);
    if (!state || *state != "enabled") {
        // The unit timedated enabled instead, for the way out.
        for (const char* unit : OtherNtpUnits) {
            if (unitFileState(bus.get(), unit, request.stop) == "enabled") {
                return {ServiceSelection::OtherUnitFirst, unit};
            }
        }
        return {ServiceSelection::OtherUnitFirst, {}};
    }
    return {};
}

std::unique_ptr<OtherTimeService>
makeSystemOtherTimeService(std::optional<std::string> systemBusAddress) {
    // A stand-in bus means a test: the daemons running beside it (the suite's
    // own chronyd) are not the system's time service.
    std::filesystem::path procRoot = systemBusAddress ? std::filesystem::path{} : "/proc";
    return std::make_unique<SystemOtherTimeService>(std::move(systemBusAddress),
                                                    std::move(procRoot));
}

} // namespace quorvex
