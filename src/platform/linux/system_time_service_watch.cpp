// Asks timedated, then looks through /proc/<pid>/comm for a time daemon.

#include "platform/linux/system_time_service_watch.h"

#include "platform/linux/time_daemon_scan.h"

namespace quorvex {

SystemTimeServiceWatch::SystemTimeServiceWatch(TimedatedClient timedated,
                                               std::filesystem::path procRoot)
    : m_timedated(std::move(timedated)), m_procRoot(std::move(procRoot)) {}

std::string SystemTimeServiceWatch::otherTimeService(std::stop_token stop) {
    if (m_timedated.ntpEnabled(stop).value_or(false)) {
        // Named where the daemon is found, so that a refusal can say which.
        const std::string daemon =
            m_procRoot.empty() ? std::string() : runningTimeDaemon(m_procRoot);
        return daemon.empty() ? "the system's automatic time sync" : daemon;
    }
    if (m_procRoot.empty()) {
        return {};
    }
    return runningTimeDaemon(m_procRoot);
}

std::unique_ptr<TimeServiceWatch>
makeSystemTimeServiceWatch(std::optional<std::string> systemBusAddress) {
    std::optional<std::string> address = std::move(systemBusAddress);
    // A stand-in bus means a test: the daemons running beside it (the suite's
    // own chronyd) are not the system's time service.
    std::filesystem::path procRoot = address ? std::filesystem::path{} : "/proc";
    return std::make_unique<SystemTimeServiceWatch>(TimedatedClient(std::move(address)),
                                                    std::move(procRoot));
}

} // namespace quorvex
