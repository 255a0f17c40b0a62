// Reading and replacing the settings file as a whole, so that it is never
// left half-written.

#include "config/settings_store.h"

#include "config/file_replacer.h"
#include "config/trusted_path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorvex {

namespace {

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

void noticeOnStandardError(const std::string& text) {
    std::fprintf(stderr, "quorvex: %s...\n", text.c_str());
}

} // namespace

int readTrustedFile(const std::filesystem::path& path, std::string& content, std::string* refusal) {
    content.clear();
    const TrustedPath trusted = resolveTrustedPath(path);
    if (!trusted.error.empty()) {
        if (refusal != nullptr) {
            *refusal = trusted.error;
        }
        return EPERM;
    }
    // O_NOFOLLOW: a link swapped in after the check is not followed either.
    const int fd = ::open(trusted.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            ::close(fd);
            return EISDIR;
        }
        if (info.st_size > 0) {
            content.reserve(static_cast<std::size_t>(info.st_size));
        }
    }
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

SettingsStore::SettingsStore(std::filesystem::path path)
    : m_path(std::move(path)), m_waitNotice(noticeOnStandardError) {}

IniDocument SettingsStore::read() const {
    std::string content;
    if (m_path.empty() || readTrustedFile(m_path, content) != 0)
        return {};
    return IniDocument::parse(content);
}

std::optional<std::string> SettingsStore::write(const std::function<void(IniDocument&)>& batch) {
    return update([&batch](IniDocument& doc) {
        batch(doc);
        return true;
    });
}

std::optional<std::string> SettingsStore::update(const std::function<bool(IniDocument&)>& batch) {
    if (m_path.empty())
        return std::nullopt;
    const std::lock_guard lock(*m_writeMutex);

    const TrustedPath target = resolveTrustedPath(m_path);
    if (!target.error.empty())
        return target.error;
    std::error_code ec;
    std::filesystem::create_directories(folderOf(target.path), ec);
    if (ec)
        return ec.message();
    const FolderLock folderLock(folderOf(target.path), m_lockTiming, m_waitNotice);
    if (!folderLock.held())
        return folderLock.error();

    // A file that exists but cannot be read must not be replaced by one that
    // holds only this batch's values.
    std::string content;
    std::string refusal;
    if (const int error = readTrustedFile(target.path, content, &refusal);
        error != 0 && error != ENOENT)
        return refusal.empty() ? errnoText(error) : refusal;
    IniDocument doc = IniDocument::parse(content);
    if (!batch(doc))
        return std::nullopt;

    // Under the lock no running copy is halfway through a save of this file,
    // so what a killed save left behind can go.
    removeLeftoverTemporaries(target.path);
    return replaceFileContent(target.path, doc.text());
}

} // namespace quorvex
