#pragma once
// Looks through /proc/<pid>/comm for a daemon that disciplines the clock.

#include <filesystem>
#include <string>

namespace quorvex {

// What to call the first time daemon running under procRoot ("chronyd",
// "systemd-timesyncd", "ntpd (NTPsec)"); empty when none runs.
std::string runningTimeDaemon(const std::filesystem::path& procRoot);

} // namespace quorvex
