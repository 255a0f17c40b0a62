#pragma once
// The advisory lock (flock) on a folder that every save of a settings or log
// file in it holds, so that running copies of the program take turns: each
// re-reads the file under the lock and no save misses another's values, and a
// save may remove temporary files that no copy can still be writing.

#include <chrono>
#include <filesystem>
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

    // Waits for the lock. notice, when set, is told once that the wait goes
    // on; without it the wait goes unmentioned.
    FolderLock(const std::filesystem::path& folder, const Timing& timing,
               const std::function<void(const std::string&)>& notice);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return m_held; }
    // Why the lock is not held; empty when it is.
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_held = false;
    std::string m_error;
};

} // namespace quorvex
