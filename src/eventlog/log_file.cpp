#include "eventlog/log_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quorvex {

namespace {

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

// Writes all of data to fd; returns 0 or the errno of the failure.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

std::optional<std::string> LogFile::write(const std::vector<std::string_view>& lines) const {
    if (m_path.empty()) {
        return systemReason(ENOENT);
    }
    std::filesystem::path folder = m_path.parent_path();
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

    std::string temporary = (folder / (m_path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return systemReason(errno);
    }
    // mkostemp creates the file readable only by its owner; keep the old
    // file's permissions, or give a new log the usual ones (it is not secret).
    struct stat old {};
    ::fchmod(fd, ::stat(m_path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

    int failure = writeAll(fd, content);
    // The data is on disk before the rename makes it the log: a crash leaves
    // the old file or the new one, never an empty one. The rename itself is
    // not synced (a folder sync costs a journal commit, several milliseconds
    // while posts wait); after a power cut the old log may come back instead.
    if (failure == 0 && ::fsync(fd) != 0) {
        failure = errno;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return systemReason(failure);
    }
    return std::nullopt;
}

bool LogFile::read(const std::function<bool(std::string_view line)>& visit,
                   std::size_t maxLineLength) const {
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Room for the longest line and its '\r'; getline stores one less than its count.
    std::vector<char> buffer(maxLineLength + 2);
    for (;;) {
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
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
        std::string_view view(buffer.data(),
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
