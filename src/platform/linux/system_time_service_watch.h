#pragma once
// What else keeps the clock on a Linux system: timedated's NTP property (the
// switch behind systemd-timesyncd and the desktop's "automatic time"), then a
// time daemon found among the running processes.

#include "platform/linux/timedated_client.h"
#include "platform/time_service_watch.h"

#include <filesystem>

namespace quorvex {

class SystemTimeServiceWatch : public TimeServiceWatch {
public:
    // procRoot: where to look for running daemons; empty: do not look.
    SystemTimeServiceWatch(TimedatedClient timedated, std::filesystem::path procRoot = "/proc");
    std::string otherTimeService(std::stop_token stop) override;

private:
    TimedatedClient m_timedated;
    std::filesystem::path m_procRoot;
};

} // namespace quorvex
