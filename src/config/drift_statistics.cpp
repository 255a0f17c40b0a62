#include "config/drift_statistics.h"

#include "config/ini_document.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace quorvex {

namespace {

constexpr const char* DriftSection = "Drift";

std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

DriftFigures DriftStatistics::figures() const {
    std::lock_guard lock(m_mutex);
    return m_figures;
}

void DriftStatistics::setFigures(const DriftFigures& figures) {
    std::lock_guard lock(m_mutex);
    m_figures = figures;
}

void DriftStatistics::addCorrection(std::int64_t correctionTime, std::int32_t s, std::uint16_t ms,
                                    bool ahead) {
    // The times are kept as 32-bit seconds; a time beyond that range is held at
    // its end rather than wrapped into the far past.
    const std::int32_t t = clampToInt32(correctionTime);
    std::lock_guard lock(m_mutex);
    DriftFigures& f = m_figures;
    if (f.NumberOfCorrections == 0) {
        f.StartTime = t;
        f.EndTime = t;
    }
    f.NumberOfCorrections += 1;
    if (t < f.StartTime) {
        f.StartTime = t;
    }
    if (f.EndTime < t) {
        f.EndTime = t;
    }
    // Milliseconds in 64 bits: a correction over 49.7 days must not wrap.
    const std::int64_t m = std::int64_t{s} * 1000 + ms;
    f.LastDriftSecs = s;
    f.LastDriftMilliSecs = ms;
    if (ahead) {
        f.DriftMsecs += static_cast<double>(m);
    } else {
        f.DriftMsecs -= static_cast<double>(m);
    }
}

void DriftStatistics::countAttempt() {
    std::lock_guard lock(m_mutex);
    // 16-bit counters wrap from 65535 to 0.
    m_figures.NumberOfAttempts = static_cast<std::uint16_t>(m_figures.NumberOfAttempts + 1);
    m_figures.NumberOfFailures = static_cast<std::uint16_t>(m_figures.NumberOfFailures + 1);
}

void DriftStatistics::takeBackFailure() {
    std::lock_guard lock(m_mutex);
    m_figures.NumberOfFailures = static_cast<std::uint16_t>(m_figures.NumberOfFailures - 1);
}

void DriftStatistics::clear(std::int32_t now) {
    std::lock_guard lock(m_mutex);
    m_figures = DriftFigures{};
    m_figures.StartTime = now;
    m_figures.EndTime = now;
    m_figures.UpdateSpan = 0; // until the interval is next computed
}

std::int32_t DriftStatistics::elapsedSinceStart(std::int32_t now) const {
    std::lock_guard lock(m_mutex);
    return clampToInt32(std::int64_t{now} - m_figures.StartTime);
}

void DriftStatistics::setUpdateSpan(std::uint32_t seconds) {
    std::lock_guard lock(m_mutex);
    m_figures.UpdateSpan = seconds;
}

void DriftStatistics::load(const IniDocument& settings) {
    DriftFigures f;
    f.StartTime = settings.readInt(DriftSection, "StartTime", 0);
    f.EndTime = settings.readInt(DriftSection, "EndTime", 0);
    f.LastDriftMilliSecs =
        static_cast<std::uint16_t>(settings.readInt(DriftSection, "LastDriftMilliSecs", 0));
    f.LastDriftSecs = settings.readInt(DriftSection, "LastDriftSecs", 0);
    f.NumberOfCorrections =
        static_cast<std::uint32_t>(settings.readInt(DriftSection, "NumberOfCorrections", 0));
    f.NumberOfFailures =
        static_cast<std::uint16_t>(settings.readInt(DriftSection, "NumberOfFailures", 0));
    f.NumberOfAttempts =
        static_cast<std::uint16_t>(settings.readInt(DriftSection, "NumberOfAttempts", 0));
    // "LoWord" holds the high half of the double's bit pattern, "HiWord" the low half.
    const auto high =
        static_cast<std::uint32_t>(settings.readInt(DriftSection, "DriftMsecsLoWord", 0));
    const auto low =
        static_cast<std::uint32_t>(settings.readInt(DriftSection, "DriftMsecsHiWord", 0));
    f.UpdateSpan = static_cast<std::uint32_t>(settings.readInt(DriftSection, "UpdateSpan", 3600));
    f.DriftMsecs = std::bit_cast<double>(std::uint64_t{high} << 32 | low);
    setFigures(f);
}

void DriftStatistics::save(IniDocument& settings) const {
    const DriftFigures f = figures();
    const auto pattern = std::bit_cast<std::uint64_t>(f.DriftMsecs);
    settings.writeInt(DriftSection, "DriftMsecsHiWord",
                      static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern)));
    settings.writeInt(DriftSection, "DriftMsecsLoWord",
                      static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern >> 32)));
    settings.writeInt(DriftSection, "StartTime", f.StartTime);
    settings.writeInt(DriftSection, "EndTime", f.EndTime);
    settings.writeInt(DriftSection, "LastDriftMilliSecs", f.LastDriftMilliSecs);
    settings.writeInt(DriftSection, "LastDriftSecs", f.LastDriftSecs);
    settings.writeInt(DriftSection, "NumberOfCorrections",
                      static_cast<std::int32_t>(f.NumberOfCorrections));
    settings.writeInt(DriftSection, "NumberOfFailures", f.NumberOfFailures);
    settings.writeInt(DriftSection, "NumberOfAttempts", f.NumberOfAttempts);
    settings.writeInt(DriftSection, "UpdateSpan", static_cast<std::int32_t>(f.UpdateSpan));
}

} // namespace quorvex
