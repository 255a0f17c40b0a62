#pragma once
// Replacing a file as a whole: the new content goes to a temporary file in the
// same folder, is flushed to disk and renamed over the old file, so that a
// crash leaves the old file or the new one.
//
// The temporary file is created exclusively under an unpredictable name and
// never through a link, so that nobody who can write the folder can prepare
// it for us. The new file gets the old one's mode, and its owner where the
// saver may give it (root may; other users keep their own). An old file that
// TrustedPath refuses (another user's in a folder open to others, one that
// others can write, a FIFO) is not replaced. A new file gets newFileMode less
// the umask; root's new file in another user's folder belongs to that user.

#include "config/trusted_path.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quorvex {

struct ReplaceOptions {
    // A new file's mode before the umask; never writable by others.
    mode_t newFileMode = 0644;
    // Flush the data to disk before the rename. Without it a crash may leave
    // an empty file, for state that is cheap to make again.
    bool flush = true;
};

// Returns the reason when the file could not be replaced; the old file is
// then untouched and no temporary file is left behind.
std::optional<std::string> replaceFileContent(const TrustedPath& target, std::string_view content,
                                              const ReplaceOptions& options = {});

// Removes the temporary files that saves of target killed halfway left in its
// folder: ours only (regular files of the user running the program, named as
// replaceFileContent names them). The caller must hold the folder's lock, so
// that no running copy can still be writing one of them.
void removeLeftoverTemporaries(const TrustedPath& target);

} // namespace quorvex
