#pragma once
// Who keeps the clock on a Linux system: Quorvex's service (its unit runs, or
// it owns its bus name), systemd-timesyncd (it owns its bus name; its
// properties tell its state), chronyd (found among the processes; chronyc
// tells its state), or another time daemon. Handing the time over goes
// through systemd-timedated's SetNTP, which starts the first NTP unit of its
// lists that is installed: Quorvex's lists itself before timesyncd's.

#include "platform/linux/timedated_client.h"
#include "platform/other_time_service.h"
#include "platform/posix/chrony_tracking.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvex {

class SystemOtherTimeService : public OtherTimeService {
public:
    static constexpr const char* QuorvexUnit = "quorvex-sync.service";
    static constexpr const char* QuorvexBusName = "example.velmarin.Quorvex1";

    // busAddress: as for TimedatedClient. procRoot: where to look for running
    // daemons; empty: do not look. chrony: how to ask chronyd.
    SystemOtherTimeService(std::optional<std::string> busAddress, std::filesystem::path procRoot,
                           ChronyTracking chrony = ChronyTracking());

    TimeKeeping look(std::stop_token stop) override;
    ServiceSelectionResult letQuorvexKeepTime(const ClockSetRequest& request) override;

private:
    std::optional<std::string> m_busAddress;
    std::filesystem::path m_procRoot;
    ChronyTracking m_chrony;
};

} // namespace quorvex
