#pragma once
// The advisory lock (flock) that every save of a settings or log file holds
// on the file's folder, so that running copies of the program take turns:
// each re-reads the file under the lock and no save misses another's values,
// and a save may remove temporary files that no copy can still be writing.
//
// The lock is a file inside the folder, ".quorvex.lock", that only its owner
// can open (0600): a user who can merely look into the folder cannot hold it.
// It belongs to the folder's owner. In a folder that others can write, each
// user has a lock of their own (".quorvex-<uid>.lock"), since nobody there
// may take another user's file for theirs.

#include "config/trusted_path.h"

#include <chrono>
#include <functional>
#include <string>

namespace quorvex {

class FolderLock {
public:
    struct Timing {
        // After this long the waiting is told once (notice), seconds.
        std::chrono::milliseconds noticeAfter{1000};
        // After this long the lock is given up on: nothing is saved.
        std::chrono::milliseconds giveUpAfter{10000};
    };

    // The name of the lock file in place's folder.
    static std::string fileName(const TrustedPath& place);

    // Waits for the lock of place's folder. notice, when set, is told once
    // that the wait goes on; without it the wait goes unmentioned.
    FolderLock(const TrustedPath& place, const Timing& timing,
               const std::function<void(const std::string&)>& notice);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return m_held; }
    // Why the lock is not held; empty when it is.
    const std::string& error() const { return m_error; }

private:
    int open(const TrustedPath& place);

    int m_fd = -1;
    bool m_held = false;
    std::string m_error;
};

} // namespace quorvex
