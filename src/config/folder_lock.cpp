/*
 * Takes an exclusive flock on a lock file in the target's folder. open creates or reopens the file
 * and accepts it only if it is a regular file whose owner TrustedPath takes. The constructor then
 * polls flock without blocking until it succeeds, fails or runs out of time. The lock lasts as
 * long as the object, because the destructor closes the descriptor.
 */
#include "config/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quorvex {

std::string FolderLock::fileName(const TrustedPath& place) {
    // When the folder is shared, the uid goes into the name, so uid 1000 gets ".quorvex-1000.lock"
    // and users never contend for one file.
    return place.folderShared() ? ".quorvex-" + std::to_string(::geteuid()) + ".lock"
                                : ".quorvex.lock";
}

int FolderLock::open(const TrustedPath& place) {
    const std::string name = fileName(place);
    const std::string where = (place.folder() / name).string();
    constexpr int Flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // O_EXCL shows whether this call made the file, and that decides the chown below. O_NONBLOCK
    // keeps a FIFO under this name from stalling the open, and the fstat check then rejects it.
    int fd = ::openat(place.folderFd(), name.c_str(), Flags | O_CREAT | O_EXCL, 0600);
    const bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = ::openat(place.folderFd(), name.c_str(), Flags);
    }
    if (fd < 0) {
        m_error = "cannot open the lock " + where + ": " +
                  (errno == ELOOP ? std::string("it is a symbolic link")
                                  : std::generic_category().message(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        m_error = "cannot open the lock " + where + ": " + std::generic_category().message(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode) || !place.takesOwner(info.st_uid)) {
        m_error = "cannot use the lock " + where + ": " +
                  (S_ISREG(info.st_mode)
                       ? "it belongs to another user (uid " + std::to_string(info.st_uid) + ")"
                       : std::string("it is not a regular file"));
        ::close(fd);
        return -1;
    }
    const uid_t folderOwner = place.folderInfo().st_uid;
    // Only a file that root has just created in an unshared folder owned by another user is handed
    // to that owner.
    if (created && ::geteuid() == 0 && folderOwner != 0 && !place.folderShared()) {
        // The folder's owner must be able to open it after root's save.
        ::fchown(fd, folderOwner, place.folderInfo().st_gid);
    }
    if ((info.st_mode & 0077) != 0 && (info.st_uid == ::geteuid() || ::geteuid() == 0)) {
        // One an earlier version left open to others.
        ::fchmod(fd, 0600);
    }
    return fd;
}

FolderLock::FolderLock(const TrustedPath& place, const Timing& timing,
                       const std::function<void(const std::string&)>& notice) {
    if (!place.reached()) {
        m_error = place.error();
        return;
    }
    m_fd = open(place);
    if (m_fd < 0) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool told = false;
    for (;;) {
        // LOCK_NB with a 5 ms sleep lets the loop measure its wait against Timing; EINTR is
        // treated as busy and retried.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = "cannot lock the folder " + place.folder().string() + ": " +
                      std::generic_category().message(errno);
            return;
        }
        const auto waited = Clock::now() - start;
        if (waited >= timing.giveUpAfter) {
            // Saving without the lock could lose another copy's values, so
            // nothing is saved; the caller reports it.
            m_error =
                "another running copy has kept the folder " + place.folder().string() +
                " locked for " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(timing.giveUpAfter).count()) +
                " seconds; nothing was saved";
            return;
        }
        // told makes the notice fire at most once per wait: with the defaults, once at about 1 s,
        // before giving up at 10 s.
        if (!told && waited >= timing.noticeAfter && notice) {
            notice("waiting for another running copy to finish saving in " +
                   place.folder().string());
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) {
        ::close(m_fd); // releases the lock
    }
}

} // namespace quorvex
