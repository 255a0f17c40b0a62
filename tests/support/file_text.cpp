/*
 * Reads the file in binary mode, so its bytes come back unchanged. A file that cannot be opened
 * gives an empty string.
 */
#include "support/file_text.h"

#include <fstream>
#include <sstream>

namespace quorvex::testing {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace quorvex::testing
