#pragma once
// The settings file. Reads take a snapshot of the file; writes go in batches,
// one per save operation: a batch re-reads the file, applies its values,
// writes a temporary file in the same folder, flushes it and renames it over
// the old one, so that a crash leaves the old file or the new one and values
// written meanwhile by another running copy to other sections survive.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/ini_document.h"

namespace quorvex {

class SettingsStore {
public:
    // An empty path gives a store that holds nothing and writes nowhere.
    explicit SettingsStore(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    // The file as it is now; an absent or unreadable file reads as empty.
    IniDocument read() const;

    // Applies one batch of writes. Returns the reason when the file could not
    // be written (the old file is then untouched), nothing on success.
    std::optional<std::string> write(const std::function<void(IniDocument&)>& batch);

private:
    std::filesystem::path m_path;
};

} // namespace quorvex
