#include "eventlog/log_file.h"

#include "config/file_replacer.h"
#include "config/folder_lock.h"
#include "config/trusted_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quorvex {

namespace {

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

} // namespace

std::optional<std::string> LogFile::write(const std::vector<std::string_view>& lines) const {
    if (m_path.empty()) {
        return systemReason(ENOENT);
    }
    const TrustedPath target = TrustedPath::resolve(m_path, TrustedPath::Folders::Create);
    if (!target.reached()) {
        return m_path.string() + ": " + target.error();
    }

    // One buffer, one write: the file is small (a few tens of kilobytes).
    std::string content;
    std::size_t size = 0;
    for (const auto line : lines) {
        size += line.size() + 1;
    }
    content.reserve(size);
    for (const auto line : lines) {
        content.append(line);
        content.push_back('\n');
    }

    // The lock keeps two copies' saves of a shared log from mixing their
    // temporary files, and lets this one remove what a killed save left.
    const FolderLock lock(target, FolderLock::Timing{}, nullptr);
    if (!lock.held()) {
        return m_path.string() + ": " + lock.error();
    }
    removeLeftoverTemporaries(target);
    if (auto error = replaceFileContent(target, content)) {
        return m_path.string() + ": " + *error;
    }
    return std::nullopt;
}

bool LogFile::read(const std::function<bool(std::string_view line)>& visit,
                   std::size_t maxLineLength, std::string* reason) const {
    int error = 0;
    std::string words;
    const int fd = TrustedPath::resolve(m_path).openForReading(error, words);
    if (fd < 0) {
        if (reason != nullptr && error != ENOENT) {
            *reason = words;
        }
        return false;
    }
    // The line so far, at most one character more than a line may hold (its '\r').
    std::string line;
    bool overlong = false;
    // Hands a finished line on; false when visit wants no more.
    auto finish = [&]() {
        bool more = true;
        if (!overlong) {
            std::string_view view(line);
            if (!view.empty() && view.back() == '\r') {
                view.remove_suffix(1);
            }
            // Longer than any line of ours: dropped.
            if (view.size() <= maxLineLength) {
                more = visit(view);
            }
        }
        line.clear();
        overlong = false;
        return more;
    };
    // Left unfilled: read() writes what it reads, and filling it on every
    // load would cost more than reading a short log.
    constexpr std::size_t BufferSize = 64 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
    bool more = true;
    while (more) {
        const ssize_t n = ::read(fd, buffer.get(), BufferSize);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The end, or nothing more to read: a last line without its
            // line end still counts.
            if (!line.empty() || overlong) {
                finish();
            }
            break;
        }
        std::string_view chunk(buffer.get(), static_cast<std::size_t>(n));
        while (more && !chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            if (!overlong) {
                if (line.size() + piece.size() > maxLineLength + 1) {
                    overlong = true;
                    line.clear();
                } else {
                    line.append(piece);
                }
            }
            if (end == std::string_view::npos) {
                break;
            }
            more = finish();
            chunk.remove_prefix(end + 1);
        }
    }
    ::close(fd);
    return true;
}

} // namespace quorvex
