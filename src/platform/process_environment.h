#pragma once
// What the program takes from the world it was started in: its environment
// variables, and whether it runs with more rights than the user who started
// it (a file capability such as cap_sys_time: the kernel's "secure
// execution"). Under secure execution for a user other than root nothing in
// the environment is believed: that user chose every variable, and the
// program's overrides (the bus to ask, the folders to read) would steer a
// process that may set the clock. Only members of the group quorvex may then
// choose what sets the clock.
//
// Made once at start and handed to whatever needs one of the program's
// variables; nothing else of the program reads them (the toolkit of the
// window reads its own).

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quorvex {

class ProcessEnvironment {
public:
    // The group whose members may use a program that holds a file capability.
    static constexpr const char* TrustedGroup = "quorvex";

    struct Identity {
        bool secureExecution = false; // AT_SECURE: more rights than the user has
        uid_t realUid = 0;            // who started the program
        bool inTrustedGroup = false;  // a member of TrustedGroup (looked up only when secure)
        // The real user's home folder from the account database; empty when unknown.
        std::filesystem::path accountHome;
    };

    ProcessEnvironment(std::map<std::string, std::string, std::less<>> variables,
                       Identity identity);

    // This process: its variables, AT_SECURE, real user and groups.
    static ProcessEnvironment current();

    // A variable's value; nothing when it is unset or not believed.
    std::optional<std::string> variable(std::string_view name) const;
    // Secure execution for a user who is not root: the environment is ignored.
    bool overridesIgnored() const;
    // Whether the user may choose servers, settings and log files and accept
    // large corrections: always, unless overridesIgnored() for a user outside
    // TrustedGroup.
    bool mayChooseWhatSetsTheClock() const;
    const Identity& identity() const { return m_identity; }

    // QUORVEX_SYSTEM_BUS_ADDRESS: a bus to use instead of the system bus (set
    // but empty still counts: it fails, and nothing else is tried).
    std::optional<std::string> systemBusAddress() const;
    // $HOME when believed and set, else the account's home folder, else "/".
    std::filesystem::path homeFolder() const;

private:
    std::map<std::string, std::string, std::less<>> m_variables;
    Identity m_identity;
};

} // namespace quorvex
