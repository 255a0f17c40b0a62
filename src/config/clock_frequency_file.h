#pragma once
// The local clock's frequency error as the discipline last knew it, kept
// across restarts so that a new start needs no learning: one number in a file
// of its own in the state folder, ppm as text ("-49.873512"; positive: the
// kernel makes the clock run faster, so a clock that runs fast by itself
// keeps a negative number). Written as a whole (see replaceFileContent).

#include <filesystem>
#include <optional>
#include <string>

namespace quorvex {

class ClockFrequencyFile {
public:
    // A kept frequency that moved by less than this is not written again, ppm.
    static constexpr double KeepStepPpm = 0.01;

    struct Loaded {
        std::optional<double> ppm; // empty: no frequency known
        // Why a file that is there gave none (unreadable, malformed); empty otherwise.
        std::string note;
    };

    // An empty path keeps nothing. A read-only file (a dry run) is read but never written.
    explicit ClockFrequencyFile(std::filesystem::path path, bool readOnly = false);

    const std::filesystem::path& path() const { return m_path; }

    // A missing file is no error: there is just no frequency yet. A number
    // beyond what the kernel takes (+-500 ppm) counts as malformed.
    Loaded load();
    // Writes the frequency (creating the folder); the reason when that failed.
    std::optional<std::string> save(double ppm);
    // As save, unless the file already holds a value within KeepStepPpm.
    std::optional<std::string> keep(double ppm);

    // Beside the log file: its name's stem with "-frequency".
    static std::filesystem::path besideLog(const std::filesystem::path& logFile);

private:
    std::filesystem::path m_path;
    bool m_readOnly;
    std::optional<double> m_stored; // what the file holds, as far as this object knows
};

} // namespace quorvex
