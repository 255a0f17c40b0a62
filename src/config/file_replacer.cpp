#include "config/file_replacer.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view TemporarySuffix = ".tmp";
constexpr std::size_t RandomCharacters = 12;

std::string reason(int error) {
    return std::generic_category().message(error);
}

// Twelve letters and digits from the kernel's random source: 71 bits that a
// local user cannot guess ahead of the save.
std::string randomPart() {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[RandomCharacters];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // No kernel source: the name is still checked by O_EXCL.
            std::random_device device;
            for (; have < sizeof bytes; ++have) {
                bytes[have] = static_cast<unsigned char>(device());
            }
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    std::string out;
    for (const unsigned char b : bytes) {
        out += Alphabet[b % (sizeof Alphabet - 1)];
    }
    return out;
}

int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// "<name>.<12 letters and digits>.tmp": the names replaceFileContent gives;
// "<name>.<digits>.tmp": those of earlier versions (a process id). Nothing
// else, so that a user's own "quorvex.ini.backup.tmp" stays.
bool isOurTemporaryName(std::string_view entry, std::string_view name) {
    if (entry.size() <= name.size() + 1 + TemporarySuffix.size() || !entry.starts_with(name) ||
        entry[name.size()] != '.' || !entry.ends_with(TemporarySuffix)) {
        return false;
    }
    const std::string_view middle =
        entry.substr(name.size() + 1, entry.size() - name.size() - 1 - TemporarySuffix.size());
    bool alnum = true;
    bool digits = true;
    for (const char c : middle) {
        const bool digit = c >= '0' && c <= '9';
        digits = digits && digit;
        alnum = alnum && (digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    return digits || (alnum && middle.size() == RandomCharacters);
}

} // namespace

std::optional<std::string> replaceFileContent(const TrustedPath& target, std::string_view content,
                                              const ReplaceOptions& options) {
    if (!target.reached()) {
        return target.error();
    }
    const int folder = target.folderFd();
    const std::string& base = target.name();

    // The old file decides the mode and owner of the new one, if it may be
    // replaced at all.
    struct stat old {};
    bool hadOld = false;
    if (target.statFile(old)) {
        if (std::string refusal = target.refusalOf(old); !refusal.empty()) {
            return refusal;
        }
        hadOld = true;
    } else if (errno != ENOENT) {
        return reason(errno);
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = base + '.' + randomPart() + std::string(TemporarySuffix);
        // The kernel applies the umask, which is what a new file keeps.
        fd = ::openat(folder, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      hadOld ? 0600 : options.newFileMode & 0666);
        if (fd < 0 && errno != EEXIST) {
            return reason(errno);
        }
    }
    if (fd < 0) {
        return reason(EEXIST);
    }

    int failure = 0;
    struct stat created {};
    if (::fstat(fd, &created) != 0) {
        failure = errno;
    }
    mode_t mode = created.st_mode & 0777;
    // Only root may give a file away; everybody else's save makes the file
    // their own, which is what a save by that user means anyway.
    std::optional<std::pair<uid_t, gid_t>> owner;
    if (hadOld) {
        mode = old.st_mode & 0777;
        owner = std::pair(old.st_uid, old.st_gid);
    } else if (target.folderInfo().st_uid != created.st_uid) {
        owner = std::pair(target.folderInfo().st_uid, target.folderInfo().st_gid);
    }
    if (failure == 0 && ::geteuid() == 0 && owner &&
        (owner->first != created.st_uid || owner->second != created.st_gid) &&
        ::fchown(fd, owner->first, owner->second) != 0) {
        failure = errno;
    }
    // After the owner: chown clears set-id bits.
    if (failure == 0 && ::fchmod(fd, mode) != 0) {
        failure = errno;
    }
    if (failure == 0) {
        failure = writeAll(fd, content);
    }
    // The data is on disk before the rename makes it the file.
    if (failure == 0 && options.flush && ::fsync(fd) != 0) {
        failure = errno;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && ::renameat(folder, temporary.c_str(), folder, base.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return reason(failure);
    }
    return std::nullopt;
}

void removeLeftoverTemporaries(const TrustedPath& target) {
    if (!target.reached()) {
        return;
    }
    const std::string& base = target.name();
    const int dirFd = ::openat(target.folderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!isOurTemporaryName(entry->d_name, base)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

} // namespace quorvex
