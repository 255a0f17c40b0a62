// The process names of the daemons that discipline the clock, and what to call them.

#include "platform/linux/time_daemon_scan.h"

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorvex {

namespace {

// Each comm line is compared whole and exactly; the kernel cuts comm to 15 characters, hence
// "systemd-timesyn". The second item of each pair is the name returned.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> Daemons{{
    {"systemd-timesyn", "systemd-timesyncd"}, // comm keeps 15 characters
    {"chronyd", "chronyd"},
    {"ntpd", "ntpd"},
    {"openntpd", "OpenNTPD"},
    {"ntpsec", "ntpd (NTPsec)"},
}};

} // namespace

std::string runningTimeDaemon(const std::filesystem::path& procRoot) {
    std::error_code error;
    // The error_code forms never throw: an unreadable procRoot or a failed step ends the scan with
    // an empty result.
    for (std::filesystem::directory_iterator it(procRoot, error), end; !error && it != end;
         it.increment(error)) {
        const std::string pid = it->path().filename().string();
        // Only all-digit entries are processes; other entries under procRoot are skipped.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream comm(it->path() / "comm");
        std::string name;
        // A process that exited meanwhile has no readable comm and is passed over.
        if (!std::getline(comm, name)) {
            continue;
        }
        // The first match in directory order wins, not the table's order.
        for (const auto& [process, words] : Daemons) {
            if (name == process) {
                return std::string(words);
            }
        }
    }
    return {};
}

} // namespace quorvex
