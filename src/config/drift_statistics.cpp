/*
 * Keeps the drift figures under one mutex, together with a DriftDelta of what this copy changed
 * since its last save. Every change (a correction, an attempt, a withdrawn failure, a clearing)
 * updates both. A saver takes the delta with takeUnsaved() and returns it with giveBackUnsaved()
 * when the write failed. rebase() lays the still unsaved delta over figures read from the file, so
 * that counts saved by other copies are kept. loadFigures() and saveFigures() map the figures to
 * the keys of the Drift section, with the double DriftMsecs split into two 32-bit halves.
 */
#include "config/drift_statistics.h"

#include "config/ini_document.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace quorvex {

namespace {

constexpr const char* DriftSection = "Drift";

// 2^31 becomes 2147483647, and -2^31 - 1 becomes -2147483648.
std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// Folds a later delta into this one: the times widen, the last drift comes from the later delta,
// the counts add up and the 16-bit counts wrap.
void DriftDelta::append(const DriftDelta& later) {
    if (later.clears) {
        *this = later; // a clearing discards what was counted before it
        return;
    }
    if (later.corrections > 0) {
        // This delta's times were never set, so they cannot serve as bounds.
        if (corrections == 0) {
            firstTime = later.firstTime;
            lastTime = later.lastTime;
        } else {
            firstTime = std::min(firstTime, later.firstTime);
            lastTime = std::max(lastTime, later.lastTime);
        }
        lastDriftSecs = later.lastDriftSecs;
        lastDriftMilliSecs = later.lastDriftMilliSecs;
    }
    corrections += later.corrections;
    attempts = static_cast<std::uint16_t>(attempts + later.attempts);
    failures = static_cast<std::uint16_t>(failures + later.failures);
    driftMsecs += later.driftMsecs;
}

// Replays the delta on figures read from the file; a clearing starts from empty figures dated
// clearTime but keeps the stored UpdateSpan.
DriftFigures DriftDelta::appliedTo(const DriftFigures& stored) const {
    DriftFigures f = stored;
    if (clears) {
        f = DriftFigures{};
        f.StartTime = clearTime;
        f.EndTime = clearTime;
        f.UpdateSpan = stored.UpdateSpan;
    }
    if (corrections > 0) {
        // As addCorrection: the first correction after a clearing sets both times.
        if (f.NumberOfCorrections == 0) {
            f.StartTime = firstTime;
            f.EndTime = lastTime;
        } else {
            f.StartTime = std::min(f.StartTime, firstTime);
            f.EndTime = std::max(f.EndTime, lastTime);
        }
        f.LastDriftSecs = lastDriftSecs;
        f.LastDriftMilliSecs = lastDriftMilliSecs;
    }
    f.NumberOfCorrections += corrections;
    f.NumberOfAttempts = static_cast<std::uint16_t>(f.NumberOfAttempts + attempts);
    f.NumberOfFailures = static_cast<std::uint16_t>(f.NumberOfFailures + failures);
    f.DriftMsecs += driftMsecs;
    return f;
}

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
    // The first correction sets both times, so that the min and max below start from it and not
    // from a StartTime left by a clearing.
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
    // With s 2 and ms 500, this adds 2500 to DriftMsecs when ahead and takes 2500 away otherwise.
    if (ahead) {
        f.DriftMsecs += static_cast<double>(m);
    } else {
        f.DriftMsecs -= static_cast<double>(m);
    }

    // The same correction as a delta of one, so that a later rebase or save repeats it on the
    // file's figures.
    DriftDelta one;
    one.corrections = 1;
    one.firstTime = t;
    one.lastTime = t;
    one.lastDriftSecs = s;
    one.lastDriftMilliSecs = ms;
    one.driftMsecs = ahead ? static_cast<double>(m) : -static_cast<double>(m);
    m_unsaved.append(one);
}

// Each attempt also counts as failed until takeBackFailure() withdraws that failure.
void DriftStatistics::countAttempt() {
    std::lock_guard lock(m_mutex);
    // 16-bit counters wrap from 65535 to 0.
    m_figures.NumberOfAttempts = static_cast<std::uint16_t>(m_figures.NumberOfAttempts + 1);
    m_figures.NumberOfFailures = static_cast<std::uint16_t>(m_figures.NumberOfFailures + 1);
    m_unsaved.attempts = static_cast<std::uint16_t>(m_unsaved.attempts + 1);
    m_unsaved.failures = static_cast<std::uint16_t>(m_unsaved.failures + 1);
}

void DriftStatistics::takeBackFailure() {
    std::lock_guard lock(m_mutex);
    m_figures.NumberOfFailures = static_cast<std::uint16_t>(m_figures.NumberOfFailures - 1);
    m_unsaved.failures = static_cast<std::uint16_t>(m_unsaved.failures - 1);
}

void DriftStatistics::clear(std::int32_t now) {
    std::lock_guard lock(m_mutex);
    m_figures = DriftFigures{};
    m_figures.StartTime = now;
    m_figures.EndTime = now;
    m_figures.UpdateSpan = 0; // until the interval is next computed
    // The next save clears what the file holds then, whatever other copies
    // saved meanwhile; what this copy counted before is gone.
    m_unsaved = DriftDelta{};
    m_unsaved.clears = true;
    m_unsaved.clearTime = now;
}

// The saver gets what was counted so far and a fresh delta starts, so counts made during the save
// go into the next one.
DriftDelta DriftStatistics::takeUnsaved() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_unsaved, DriftDelta{});
}

void DriftStatistics::giveBackUnsaved(const DriftDelta& taken) {
    std::lock_guard lock(m_mutex);
    // The taken delta is the older one and goes first; a clearing made since then still wins in
    // append().
    DriftDelta combined = taken;
    combined.append(m_unsaved);
    m_unsaved = combined;
}

DriftFigures DriftStatistics::rebase(const DriftFigures& stored) {
    std::lock_guard lock(m_mutex);
    // The file's figures replace this copy's, but UpdateSpan is kept from this copy, where
    // computeUpdateInterval sets it.
    const std::uint32_t ownSpan = m_figures.UpdateSpan;
    m_figures = m_unsaved.appliedTo(stored);
    m_figures.UpdateSpan = ownSpan;
    return m_figures;
}

// A now of 100 with StartTime 40 gives 60; a gap beyond 32 bits is held at its end.
std::int32_t DriftStatistics::elapsedSinceStart(std::int32_t now) const {
    std::lock_guard lock(m_mutex);
    return clampToInt32(std::int64_t{now} - m_figures.StartTime);
}

void DriftStatistics::setUpdateSpan(std::uint32_t seconds) {
    std::lock_guard lock(m_mutex);
    m_figures.UpdateSpan = seconds;
}

// The figures now equal the file's, so nothing is left unsaved.
void DriftStatistics::load(const IniDocument& settings) {
    const DriftFigures f = loadFigures(settings);
    std::lock_guard lock(m_mutex);
    m_figures = f;
    m_unsaved = DriftDelta{};
}

DriftFigures DriftStatistics::loadFigures(const IniDocument& settings) {
    DriftFigures f;
    // Missing keys read as 0, except UpdateSpan, which reads as 3600.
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
    // The two halves rejoin into the double's bit pattern, with the LoWord value above the HiWord
    // value.
    f.DriftMsecs = std::bit_cast<double>(std::uint64_t{high} << 32 | low);
    return f;
}

// figures() copies under the lock, so the writing happens outside it.
void DriftStatistics::save(IniDocument& settings) const {
    saveFigures(settings, figures());
}

void DriftStatistics::saveFigures(IniDocument& settings, const DriftFigures& f) {
    // The low 32 bits go under HiWord and the high 32 bits under LoWord, the layout that
    // loadFigures() reads.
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
