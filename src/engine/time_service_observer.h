#pragma once
// What a face of the time service (the bus interface, a window) is told as
// the service's state changes, so that it never has to look again by itself.
// Every call comes on the loop's thread, after the change; the new state is
// read from the service. Changes that come together (an update's end moves
// the statistics, the servers' counters and the next update) are told in one
// go, each once.

#include "engine/last_update.h"

#include <optional>
#include <string>

namespace quorvex {

class TimeServiceObserver {
public:
    virtual ~TimeServiceObserver() = default;

    // The one-line status message changed.
    virtual void statusChanged(const std::string& /*text*/) {}
    virtual void updateStarted() {}
    // An update has ended: its outcome, or none when it tried no server
    // (the list is empty) or was broken off.
    virtual void updateFinished(const std::optional<UpdateOutcome>& /*outcome*/) {}
    // The list, a server's settings, or its record (counters, last outcome).
    virtual void serversChanged() {}
    virtual void updateSettingsChanged() {}
    virtual void logSettingsChanged() {}
    // The drift statistics, the interval in use or the clock's frequency.
    virtual void statisticsChanged() {}
    virtual void driftHistoryChanged() {}
    virtual void eventsChanged() {}
    virtual void nextUpdateChanged() {}
};

} // namespace quorvex
