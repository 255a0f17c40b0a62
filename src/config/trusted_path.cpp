#include "config/trusted_path.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvex {

namespace {

// As many links as the kernel follows in one lookup before it gives ELOOP.
constexpr int MaxLinks = 40;

} // namespace

TrustedPath resolveTrustedPath(const std::filesystem::path& given) {
    std::filesystem::path current = given;
    for (int followed = 0; followed <= MaxLinks; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            // Not a link (or not there yet: the save creates it).
            return TrustedPath{current, {}};
        }
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            return TrustedPath{{},
                               "refusing to follow the symbolic link " + current.string() +
                                   ": it belongs to another user (uid " +
                                   std::to_string(info.st_uid) + ")"};
        }
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) +
                                 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return TrustedPath{{}, "cannot read the symbolic link " + current.string()};
        }
        const std::filesystem::path next(
            std::string(target.data(), static_cast<std::size_t>(length)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return TrustedPath{{}, "too many levels of symbolic links at " + given.string()};
}

} // namespace quorvex
