// Reading and replacing the settings file as a whole, so that it is never
// left half-written.

#include "config/settings_store.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quorvex {

namespace {

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// A settings path that is a symbolic link is written through to its target, so
// that the link stays a link.
std::filesystem::path resolveLink(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    auto target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes text to a new file at temp, flushed to the disk. Returns the errno
// value of the step that failed, 0 on success; a failed file is removed.
int writeFlushed(const std::filesystem::path& temp, const std::filesystem::path& target,
                 std::string_view text) {
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    // The new file keeps the old one's permissions (a user may have made it private).
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && !writeAll(fd, text))
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
}

// Reads the whole file. Returns 0 or the errno value of the failed step
// (ENOENT: there is no file); content is then empty.
int readWhole(const std::filesystem::path& file, std::string& content) {
    content.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            content.clear(); // never half a file
            break;
        }
    }
    ::close(fd);
    return error;
}

// Holds flock() on the settings folder for one batch, so that the batches of
// two running copies take turns and neither's re-read misses the other's
// values. A holder that does not let go within two seconds is waited for no
// longer: a save that might race is better than one that never happens.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd < 0)
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FolderLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

} // namespace

SettingsStore::SettingsStore(std::filesystem::path path) : m_path(std::move(path)) {}

std::filesystem::path SettingsStore::temporaryPath() const {
    const auto target = resolveLink(m_path);
    // The process id keeps two running copies from writing the same temporary file.
    return folderOf(target) /
           (target.filename().string() + '.' + std::to_string(::getpid()) + ".tmp");
}

IniDocument SettingsStore::read() const {
    std::string content;
    if (m_path.empty() || readWhole(m_path, content) != 0)
        return {};
    return IniDocument::parse(content);
}

std::optional<std::string> SettingsStore::write(const std::function<void(IniDocument&)>& batch) {
    if (m_path.empty())
        return std::nullopt;
    const std::lock_guard lock(*m_writeMutex);

    const auto target = resolveLink(m_path);
    std::error_code ec;
    std::filesystem::create_directories(folderOf(target), ec);
    if (ec)
        return ec.message();
    const FolderLock folderLock(folderOf(target));

    // A file that exists but cannot be read must not be replaced by one that
    // holds only this batch's values.
    std::string content;
    if (const int error = readWhole(m_path, content); error != 0 && error != ENOENT)
        return errnoText(error);
    IniDocument doc = IniDocument::parse(content);
    batch(doc);
    const std::string text = doc.text();

    const auto temp = temporaryPath();
    if (const int error = writeFlushed(temp, target, text); error != 0)
        return errnoText(error);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return errnoText(error);
    }
    return std::nullopt;
}

} // namespace quorvex
