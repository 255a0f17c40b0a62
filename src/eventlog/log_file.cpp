#include "eventlog/log_file.h"

#include "config/file_replacer.h"
#include "config/folder_lock.h"
#include "config/trusted_path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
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
    const TrustedPath target = resolveTrustedPath(m_path);
    if (!target.error.empty()) {
        return target.error;
    }
    std::filesystem::path folder = target.path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return error.message();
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
    const FolderLock lock(folder, FolderLock::Timing{}, nullptr);
    if (!lock.held()) {
        return lock.error();
    }
    removeLeftoverTemporaries(target.path);
    return replaceFileContent(target.path, content);
}

bool LogFile::read(const std::function<bool(std::string_view line)>& visit,
                   std::size_t maxLineLength) const {
    // A link planted by another user is not followed: the log reads as missing.
    const TrustedPath source = resolveTrustedPath(m_path);
    if (!source.error.empty()) {
        return false;
    }
    std::ifstream in(source.path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Room for the longest line and its '\r'; getline stores one less than its
    // count. Left unfilled: getline writes what is read, and filling tens of
    // kilobytes on every load would cost more than reading a short log.
    const std::size_t bufferSize = maxLineLength + 2;
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    for (;;) {
        in.getline(buffer.get(), static_cast<std::streamsize>(bufferSize));
        const bool atEnd = in.eof();
        if (in.fail()) {
            if (atEnd || in.bad()) {
                break; // nothing more to read
            }
            // Longer than any line of ours: drop the rest of it.
            in.clear();
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            continue;
        }
        // gcount counts the '\n' that getline took, unless the file ended first.
        std::string_view view(buffer.get(),
                              static_cast<std::size_t>(in.gcount()) - (atEnd ? 0 : 1));
        if (!view.empty() && view.back() == '\r') {
            view.remove_suffix(1);
        }
        if (view.size() <= maxLineLength && !visit(view)) {
            break;
        }
        if (atEnd) {
            break;
        }
    }
    return true;
}

} // namespace quorvex
