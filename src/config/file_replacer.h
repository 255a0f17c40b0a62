#pragma once
// Replacing a settings or log file as a whole: the new content goes to a
// temporary file in the same folder, is flushed to disk and renamed over the
// old file, so that a crash leaves the old file or the new one.
//
// The temporary file is created exclusively under an unpredictable name and
// never through a link, so that nobody who can write the folder can prepare
// it for us. The new file gets the old one's mode, and its owner where the
// saver may give it (root may; other users keep their own); a new file follows
// the umask.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// target must be the file itself, not a link (see resolveTrustedPath).
// Returns the system's reason when the file could not be replaced; the old
// file is then untouched and no temporary file is left behind.
std::optional<std::string> replaceFileContent(const std::filesystem::path& target,
                                              std::string_view content);

// Removes the temporary files that saves of target killed halfway left in its
// folder: ours only (regular files of the user running the program, named as
// replaceFileContent names them). The caller must hold the folder's lock, so
// that no running copy can still be writing one of them.
void removeLeftoverTemporaries(const std::filesystem::path& target);

} // namespace quorvex
