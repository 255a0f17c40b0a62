#pragma once
// The log file on disk: plain text, one event line per line, oldest first.
// Writing replaces the file atomically (a temporary file in the same folder,
// flushed to disk and renamed over the old one), so a crash or a full disk
// leaves the old file or the new one, never a half-written log.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class LogFile {
public:
    explicit LogFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }

    // Writes the lines, each followed by "\n", creating missing folders
    // (0700). Returns the reason, naming the file, when it could not be
    // written; the old file is then untouched. The file is reached and
    // checked by TrustedPath.
    std::optional<std::string> write(const std::vector<std::string_view>& lines) const;

    // Calls visit with each line of the file in order, without its line end
    // ("\n" or "\r\n"), until visit returns false or the file ends. A line
    // longer than maxLineLength characters is skipped, so that reading never
    // holds more than one such line's worth of memory. Returns false when the
    // file could not be opened: missing, or refused or unreadable, which
    // reason (when given) then tells.
    static constexpr std::size_t DefaultMaxLineLength = 65'536;
    bool read(const std::function<bool(std::string_view line)>& visit,
              std::size_t maxLineLength = DefaultMaxLineLength,
              std::string* reason = nullptr) const;

private:
    std::filesystem::path m_path;
};

} // namespace quorvex
