#pragma once
// How the local clock has behaved: corrections, attempts, failures, the sum of
// the measured offsets and the current update interval. One lock guards it all,
// so readers see the figures together.

#include <cstdint>
#include <mutex>

namespace quorvex {

class IniDocument;

struct DriftFigures {
    std::int32_t StartTime = 0; // seconds since 1970, earliest correction time
    std::int32_t EndTime = 0;   // seconds since 1970, latest correction time
    double DriftMsecs = 0.0;    // ms; positive: the local clock was ahead
    std::uint32_t NumberOfCorrections = 0;
    std::int32_t LastDriftSecs = 0; // magnitude of the last correction, whole seconds
    std::uint16_t LastDriftMilliSecs = 0;
    std::uint16_t NumberOfFailures = 0; // wraps at 65536
    std::uint16_t NumberOfAttempts = 0; // wraps at 65536
    std::uint32_t UpdateSpan = 14400;   // seconds, the current update interval

    bool operator==(const DriftFigures&) const = default;
};

// What one running copy counted since its figures last matched the settings
// file. A save adds it to what the file holds at that moment, so that copies
// saving one after another lose nothing and count nothing twice.
struct DriftDelta {
    bool clears = false;        // starts from a cleared record ("Clear All Statistics")
    std::int32_t clearTime = 0; // seconds since 1970, when cleared
    std::uint32_t corrections = 0;
    std::uint16_t attempts = 0; // modulo 65536, like the stored counters
    std::uint16_t failures = 0; // modulo 65536: a failure taken back may count -1
    double driftMsecs = 0.0;    // ms; positive: the local clock was ahead
    // Earliest and latest correction time, seconds since 1970, when corrections > 0.
    std::int32_t firstTime = 0;
    std::int32_t lastTime = 0;
    std::int32_t lastDriftSecs = 0;
    std::uint16_t lastDriftMilliSecs = 0;

    // This delta followed by a later one.
    void append(const DriftDelta& later);
    // The stored figures with this delta added; UpdateSpan stays the stored one.
    DriftFigures appliedTo(const DriftFigures& stored) const;
};

class DriftStatistics {
public:
    DriftFigures figures() const;
    void setFigures(const DriftFigures& figures);

    // correctionTime: seconds since 1970; s and ms: magnitude; ahead: local clock was ahead.
    void addCorrection(std::int64_t correctionTime, std::int32_t s, std::uint16_t ms, bool ahead);
    void countAttempt();          // attempts += 1, failures += 1
    void takeBackFailure();       // failures -= 1
    void clear(std::int32_t now); // back to a first start, times set to now
    std::int32_t elapsedSinceStart(std::int32_t now) const;
    void setUpdateSpan(std::uint32_t seconds);

    // The "Drift" section. Loading replaces the figures and forgets what was
    // counted since the last save.
    void load(const IniDocument& settings);
    void save(IniDocument& settings) const;
    static DriftFigures loadFigures(const IniDocument& settings);
    static void saveFigures(IniDocument& settings, const DriftFigures& figures);

    // Merging with other running copies (see RecordsStore). takeUnsaved hands
    // over what was counted since the last merge and starts counting afresh;
    // giveBackUnsaved returns it when its save failed. rebase makes the figures
    // the stored ones plus what is still unsaved, keeping this copy's UpdateSpan.
    DriftDelta takeUnsaved();
    void giveBackUnsaved(const DriftDelta& taken);
    DriftFigures rebase(const DriftFigures& stored);

private:
    mutable std::mutex m_mutex;
    DriftFigures m_figures;
    DriftDelta m_unsaved;
};

} // namespace quorvex
