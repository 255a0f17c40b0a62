// ProcessEnvironment::current on Linux: the variables from environ, secure
// execution from the auxiliary vector, the real user's groups and home folder
// from the account database.

#include "platform/process_environment.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorvex {

namespace {

std::vector<char> accountBuffer(int which) {
    const long size = ::sysconf(which);
    return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

std::filesystem::path accountHome(uid_t uid) {
    std::vector<char> buffer = accountBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

// The process's own groups, not the account database's list: they are what
// the kernel checks, and a login that has not yet picked up a new group has
// not got it.
bool inGroup(const char* name) {
    std::vector<char> buffer = accountBuffer(_SC_GETGR_R_SIZE_MAX);
    group entry{};
    group* found = nullptr;
    if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    const gid_t wanted = found->gr_gid;
    if (::getgid() == wanted || ::getegid() == wanted) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 &&
           std::find(groups.begin(), groups.begin() + got, wanted) != groups.begin() + got;
}

} // namespace

ProcessEnvironment ProcessEnvironment::current() {
    std::map<std::string, std::string, std::less<>> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            // The first of a name wins, as getenv finds it.
            variables.emplace(std::string(text.substr(0, equals)),
                              std::string(text.substr(equals + 1)));
        }
    }
    Identity identity;
    identity.secureExecution = ::getauxval(AT_SECURE) != 0;
    identity.realUid = ::getuid();
    identity.inTrustedGroup = identity.secureExecution && inGroup(TrustedGroup);
    identity.accountHome = accountHome(identity.realUid);
    return ProcessEnvironment(std::move(variables), std::move(identity));
}

} // namespace quorvex
