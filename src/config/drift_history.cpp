/*
 * Keeps up to Capacity correction samples in memory, oldest first, and mirrors them into the
 * History section of their own file. load() reads Count and then the entries Correction000,
 * Correction001 and so on, skipping any that do not parse. append() and clear() change the list
 * and then rewrite every entry through save(), which does nothing for a read-only history or an
 * empty path. Each entry holds the seconds and the offset as two decimal integers separated by one
 * space.
 */
#include "config/drift_history.h"

#include "config/ini_document.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace quorvex {

namespace {

constexpr const char* Section = "History";

// "<seconds since 1970> <offset ms>"
std::optional<DriftSample> parseSample(const std::string& text) {
    DriftSample sample;
    const char* p = text.data();
    const char* end = p + text.size();
    // "100 -250" gives 100 s and -250 ms; a missing or doubled space, a '+' sign or trailing text
    // rejects the entry.
    auto [afterTime, timeError] = std::from_chars(p, end, sample.utcSeconds);
    if (timeError != std::errc{} || afterTime == end || *afterTime != ' ') {
        return std::nullopt;
    }
    auto [afterOffset, offsetError] = std::from_chars(afterTime + 1, end, sample.offsetMs);
    if (offsetError != std::errc{} || afterOffset != end) {
        return std::nullopt;
    }
    return sample;
}

std::string entryName(std::size_t index) {
    char name[32];
    // At least three digits: index 7 gives Correction007, and index 239 gives Correction239.
    std::snprintf(name, sizeof name, "Correction%03zu", index);
    return name;
}

} // namespace

DriftHistory::DriftHistory(std::filesystem::path path, bool readOnly)
    : m_store(std::move(path)), m_readOnly(readOnly) {}

std::filesystem::path DriftHistory::besideLog(const std::filesystem::path& logFile) {
    if (logFile.empty()) {
        return {};
    }
    return logFile.parent_path() / (logFile.stem().string() + "-drift.ini");
}

void DriftHistory::load() {
    m_samples.clear();
    if (path().empty()) {
        return;
    }
    const IniDocument document = m_store.read();
    const std::int32_t count = document.readInt(Section, "Count", 0);
    // A Count above Capacity reads only the first Capacity entries; a negative Count reads none.
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(Capacity); ++i) {
        if (const auto sample = parseSample(
                document.readString(Section, entryName(static_cast<std::size_t>(i)), ""))) {
            m_samples.push_back(*sample);
        }
    }
}

std::optional<std::string> DriftHistory::append(const DriftSample& sample) {
    m_samples.push_back(sample);
    if (m_samples.size() > Capacity) {
        // At 241 samples the oldest one goes, leaving the newest 240.
        m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<std::ptrdiff_t>(
                                                                   m_samples.size() - Capacity));
    }
    return save();
}

std::optional<std::string> DriftHistory::clear() {
    m_samples.clear();
    return save();
}

std::optional<std::string> DriftHistory::save() {
    if (m_readOnly || path().empty()) {
        return std::nullopt;
    }
    return m_store.write([this](IniDocument& document) {
        document.writeInt(Section, "Count", static_cast<std::int32_t>(m_samples.size()));
        for (std::size_t i = 0; i < m_samples.size(); ++i) {
            document.writeString(Section, entryName(i),
                                 std::to_string(m_samples[i].utcSeconds) + ' ' +
                                     std::to_string(m_samples[i].offsetMs));
        }
    });
}

} // namespace quorvex
