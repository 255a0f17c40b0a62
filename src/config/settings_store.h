#pragma once
// The settings file. Reads take a snapshot of the file; writes go in batches,
// one per save operation: a batch re-reads the file, applies its values,
// writes a temporary file in the same folder, flushes it and renames it over
// the old one, so that a crash leaves the old file or the new one and values
// written meanwhile by another running copy to other sections survive.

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

    // The file as it is now; an absent or unreadable file reads as empty.
    IniDocument read() const;

    // Applies one batch of writes. Returns the reason when the file could not
    // be written (the old file is then untouched), nothing on success. Missing
    // folders are created. Batches run one at a time, also across running
    // copies of the program (an advisory lock on the settings folder).
    std::optional<std::string> write(const std::function<void(IniDocument&)>& batch);

    // The temporary file a batch writes before it replaces the settings file.
    std::filesystem::path temporaryPath() const;

private:
    std::filesystem::path m_path;
    // Held for a whole batch so that two threads' batches cannot lose each
    // other's values; behind a pointer to keep the store movable.
    std::unique_ptr<std::mutex> m_writeMutex = std::make_unique<std::mutex>();
};

} // namespace quorvex
