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

    // The "Drift" section.
    void load(const IniDocument& settings);
    void save(IniDocument& settings) const;

private:
    mutable std::mutex m_mutex;
    DriftFigures m_figures;
};

} // namespace quorvex
