// The XDG base-directory rules for the settings and the log file.

#include "config/default_paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quorvex {

namespace {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    // No HOME (a service, a cleared environment): the account's home folder.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

// The folder named by the variable, or home/fallback when it is unset, empty or
// relative (the base-directory rules say to ignore a relative one).
std::filesystem::path baseFolder(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value != nullptr && *value == '/')
        return value;
    return homeFolder() / fallback;
}

} // namespace

std::filesystem::path defaultSettingsPath() {
    return baseFolder("XDG_CONFIG_HOME", ".config") / "quorvex" / "quorvex.ini";
}

std::filesystem::path defaultLogPath() {
    return baseFolder("XDG_STATE_HOME", ".local/state") / "quorvex" / "quorvex.log";
}

} // namespace quorvex
