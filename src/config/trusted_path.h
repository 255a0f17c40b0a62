#pragma once
// Where a settings or log path really leads. A symbolic link is followed only
// when it belongs to the user running the program or to root, the rule the
// kernel's protected_symlinks applies in shared folders: a link that another
// user planted in a folder both can write must never steer a save (perhaps
// root's) onto a file of the planter's choosing.

#include <filesystem>
#include <string>

namespace quorvex {

struct TrustedPath {
    std::filesystem::path path; // the file itself, no longer a link; empty on refusal
    std::string error;          // why the path was refused, empty when it was not
};

TrustedPath resolveTrustedPath(const std::filesystem::path& given);

} // namespace quorvex
