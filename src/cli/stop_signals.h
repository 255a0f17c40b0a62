#pragma once
// The signals that end a run of quorvex-sync in order: the update stops, what
// it counted is saved, and the service tells systemd it is stopping.

#include <csignal>
#include <vector>

namespace quorvex::cli {

inline std::vector<int> stopSignals() {
    return {SIGTERM, SIGINT, SIGHUP};
}

} // namespace quorvex::cli
