#pragma once
// The settings file. Reads take a snapshot of the file; writes go in batches,
// one per save operation: under the settings folder's lock, a batch re-reads
// the file, applies its values to what the file holds at that moment, and
// replaces the file as a whole (see replaceFileContent), so that a crash
// leaves the old file or the new one and values written meanwhile by another
// running copy survive.

#include "config/folder_lock.h"
#include "config/ini_document.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvex {

class SettingsStore {
public:
    // An empty path gives a store that holds nothing and writes nowhere.
    explicit SettingsStore(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    // The file as it is now; an absent, unreadable or refused file reads as empty.
    IniDocument read() const;

    // Applies one batch of writes. Returns the reason, naming the file, when
    // it could not be written (the old file is then untouched), nothing on
    // success. Missing folders are created (0700). The file is reached and
    // checked by TrustedPath. Batches run one at a time, also across running
    // copies of the program (an advisory lock on the settings folder); a batch
    // that cannot get the lock within the give-up time writes nothing.
    std::optional<std::string> write(const std::function<void(IniDocument&)>& batch);
    // As write, but the batch may decline (return false): nothing is written.
    std::optional<std::string> update(const std::function<bool(IniDocument&)>& batch);

    // How long a batch waits for another copy's batch; for tests.
    void setLockTiming(const FolderLock::Timing& timing) { m_lockTiming = timing; }
    // Told once when a batch has waited a while for the lock (default: standard error).
    void setWaitNotice(std::function<void(const std::string&)> notice) {
        m_waitNotice = std::move(notice);
    }

private:
    std::filesystem::path m_path;
    FolderLock::Timing m_lockTiming;
    std::function<void(const std::string&)> m_waitNotice;
    // Held for a whole batch so that two threads' batches cannot lose each
    // other's values; behind a pointer to keep the store movable.
    std::unique_ptr<std::mutex> m_writeMutex = std::make_unique<std::mutex>();
};

} // namespace quorvex
