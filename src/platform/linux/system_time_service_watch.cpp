// Asks timedated, then looks through /proc/<pid>/comm for a time daemon.

#include "platform/linux/system_time_service_watch.h"

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

namespace quorvex {

namespace {

// Process names of the daemons that discipline the clock, and what to call them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> Daemons{{
    {"systemd-timesyn", "systemd-timesyncd"}, // comm keeps 15 characters
    {"chronyd", "chronyd"},
    {"ntpd", "ntpd"},
    {"openntpd", "OpenNTPD"},
    {"ntpsec", "ntpd (NTPsec)"},
}};

} // namespace

SystemTimeServiceWatch::SystemTimeServiceWatch(TimedatedClient timedated,
                                               std::filesystem::path procRoot)
    : m_timedated(std::move(timedated)), m_procRoot(std::move(procRoot)) {}

std::string SystemTimeServiceWatch::otherTimeService(std::stop_token stop) {
    if (m_timedated.ntpEnabled(stop).value_or(false)) {
        return "the system's automatic time sync";
    }
    if (m_procRoot.empty()) {
        return {};
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_procRoot, error), end; !error && it != end;
         it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (!std::getline(comm, name)) {
            continue;
        }
        for (const auto& [process, words] : Daemons) {
            if (name == process) {
                return std::string(words);
            }
        }
    }
    return {};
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
