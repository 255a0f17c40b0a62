// The clock's frequency, kept in the state folder.

#include "config/clock_frequency_file.h"

#include "config/file_replacer.h"
#include "config/folder_lock.h"
#include "config/settings_store.h"
#include "config/trusted_path.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

namespace quorvex {

namespace {

// The kernel's range; a number beyond it was not written by us.
constexpr double LargestPpm = 500.0;

// Trims blanks at both ends and requires the rest to be one finite number within 500 either way: "
// -49.873512\n" gives -49.873512, while "12abc" (text left over) and "600" (beyond the range) give
// nothing.
std::optional<double> parsePpm(std::string_view text) {
    constexpr std::string_view Blanks = " \t\r\n";
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(Blanks) - first + 1);
    double value = 0.0;
    // from_chars, not strtod: a desktop's locale must not turn the point into a comma.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        std::fabs(value) > LargestPpm) {
        return std::nullopt;
    }
    return value;
}

} // namespace

ClockFrequencyFile::ClockFrequencyFile(std::filesystem::path path, bool readOnly)
    : m_path(std::move(path)), m_readOnly(readOnly) {}

std::filesystem::path ClockFrequencyFile::besideLog(const std::filesystem::path& logFile) {
    if (logFile.empty()) {
        return {};
    }
    // For "/var/x/quorvex.log" this gives "/var/x/quorvex-frequency", with no extension.
    return logFile.parent_path() / (logFile.stem().string() + "-frequency");
}

ClockFrequencyFile::Loaded ClockFrequencyFile::load() {
    // Forgotten first, so that after a missing or bad file the next keep() always writes.
    m_stored.reset();
    if (m_path.empty()) {
        return {};
    }
    std::string content;
    std::string refusal;
    // A reason text from readTrustedFile is shown as it is; without one, the system's message for
    // the error number.
    if (const int error = readTrustedFile(m_path, content, &refusal); error != 0) {
        if (error == ENOENT) {
            return {};
        }
        return {std::nullopt,
                "cannot read " + m_path.string() + ": " +
                    (refusal.empty() ? std::generic_category().message(error) : refusal)};
    }
    m_stored = parsePpm(content);
    if (!m_stored) {
        return {std::nullopt, m_path.string() + " holds no frequency in ppm"};
    }
    return {m_stored, {}};
}

std::optional<std::string> ClockFrequencyFile::save(double ppm) {
    if (m_readOnly || m_path.empty()) {
        return std::nullopt;
    }
    // The same bound as parsePpm, so that whatever is written reads back.
    if (!std::isfinite(ppm) || std::fabs(ppm) > LargestPpm) {
        return "frequency out of range";
    }
    const TrustedPath target = TrustedPath::resolve(m_path, TrustedPath::Folders::Create);
    if (!target.reached()) {
        return m_path.string() + ": " + target.error();
    }
    // The folder's lock, as every save there takes it: then what a killed
    // save left behind may go.
    const FolderLock lock(target, FolderLock::Timing{}, {});
    if (!lock.held()) {
        return m_path.string() + ": " + lock.error();
    }
    removeLeftoverTemporaries(target);
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text - 1, ppm, std::chars_format::fixed, 6);
    if (error != std::errc{}) {
        return "frequency out of range";
    }
    *end = '\n';
    // Cheap to learn again: no flush to disk for it.
    if (auto failure = replaceFileContent(target, std::string_view(text, end + 1 - text),
                                          ReplaceOptions{0644, false})) {
        return m_path.string() + ": " + *failure;
    }
    // Remembered only once the write succeeded, so that keep() compares against what the file
    // really holds.
    m_stored = ppm;
    return std::nullopt;
}

std::optional<std::string> ClockFrequencyFile::keep(double ppm) {
    // With -49.873512 stored, -49.870000 differs by 0.003512 and is not written; with nothing
    // stored yet, it always is. A read-only file goes on to save(), which writes nothing.
    if (m_stored && std::fabs(*m_stored - ppm) < KeepStepPpm) {
        return std::nullopt;
    }
    return save(ppm);
}

} // namespace quorvex
