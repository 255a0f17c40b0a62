#pragma once
// The outcome of the latest synchronisation cycle, kept for the desktop's
// glance at the time (the tray icon's tooltip) and for the drift history.
// Written by the cycle thread at its end, read by the user interface.

#include <cstdint>
#include <mutex>
#include <string>

namespace quorvex {

struct UpdateOutcome {
    // Counts the outcomes recorded so far; 0: no cycle has ended yet.
    std::uint64_t sequence = 0;
    bool succeeded = false;
    // When the cycle ended, seconds since 1970-01-01 UTC.
    std::int64_t utcSeconds = 0;
    // Success, or a refused correction: the server that answered and its
    // measured offset, server time minus local time in ms (positive: the
    // clock was behind and is stepped forward), and whether the clock was set
    // from it.
    std::string serverName;
    std::int64_t offsetMs = 0;
    bool clockSet = false;
    // A timed update measured an offset over the correction limit and left
    // the clock alone (the update failed unless another server succeeded).
    bool correctionRefused = false;
    // The user started this update ("Update PC Clock Now", a terminal run).
    bool userStarted = false;
    // The system would not let the clock be set at all (no permission, its
    // own synchronisation on): another try would meet the same refusal.
    bool clockRefused = false;

    // Whether this outcome moved the clock, and so belongs in the drift
    // history: a correction that set it, not one a dry run only pretended.
    bool movedTheClock(bool dryRun) const { return succeeded && clockSet && !dryRun; }
};

class LastUpdate {
public:
    // Records an outcome; its sequence is set here.
    void record(UpdateOutcome outcome);
    UpdateOutcome get() const;

private:
    mutable std::mutex m_mutex;
    UpdateOutcome m_outcome;
};

} // namespace quorvex
