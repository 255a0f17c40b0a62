/*
 * Creates the folder with mkdtemp, which replaces the six X's with a unique suffix and makes the
 * folder readable only by its owner. Failure throws system_error. The destructor removes the whole
 * tree and ignores errors.
 */
#include "support/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace quorvex::testing {

ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace quorvex::testing
