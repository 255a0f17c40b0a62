#include "config/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quorvex {

FolderLock::FolderLock(const std::filesystem::path& folder, const Timing& timing,
                       const std::function<void(const std::string&)>& notice) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = "cannot lock the folder " + folder.string() + ": " +
                  std::generic_category().message(errno);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool told = false;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = "cannot lock the folder " + folder.string() + ": " +
                      std::generic_category().message(errno);
            return;
        }
        const auto waited = Clock::now() - start;
        if (waited >= timing.giveUpAfter) {
            // Saving without the lock could lose another copy's values, so
            // nothing is saved; the caller reports it.
            m_error =
                "another running copy has kept the folder " + folder.string() + " locked for " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(timing.giveUpAfter).count()) +
                " seconds; nothing was saved";
            return;
        }
        if (!told && waited >= timing.noticeAfter && notice) {
            notice("waiting for another running copy to finish saving in " + folder.string());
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
