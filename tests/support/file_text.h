#pragma once
// A whole file as text, or empty when it cannot be read.

#include <filesystem>
#include <string>

namespace quorvex::testing {

std::string fileText(const std::filesystem::path& path);

} // namespace quorvex::testing
