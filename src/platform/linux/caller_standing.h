#pragma once
// What polkit weighs when systemd-timedated asks it whether this process may
// set the clock: whether the user is in the group quorvex, whose members the
// package's rule lets set it without a password, and whether this process's
// login session is active and local, which the rule asks too. From it a
// refusal gets its real cause, each with its own way out.

#include "platform/clock_setter.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>

namespace quorvex {

struct CallerStanding {
    enum class Session {
        ActiveLocal, // the active session at a seat of the machine
        Inactive,    // at the machine, but another session is in front
        Remote,      // over the network (ssh)
        None,        // no login session at all (a service, cron)
        Unknown,     // logind did not say
    };
    // In the group quorvex as polkit counts it: the group database, not the
    // groups this process started with. Empty: not known.
    std::optional<bool> inGroup;
    Session session = Session::Unknown;
    // An X11 or Wayland session, where desktops run a password agent.
    bool graphical = false;

    // Asks logind on busAddress (the system bus when empty) about the session
    // of process pid; inGroup comes from the caller.
    static CallerStanding read(const std::optional<std::string>& busAddress, pid_t pid,
                               std::optional<bool> inGroup, const std::stop_token& stop);

    // The same for the process behind a connection to the bus (its unique
    // name), as the bus daemon reports it, and whether its user is in group.
    // Blocks: run it beside the loop.
    static CallerStanding readBusCaller(const std::optional<std::string>& busAddress,
                                        const std::string& uniqueName, const char* group,
                                        const std::stop_token& stop);

    // Whether user uid is in group, from the group database.
    static std::optional<bool> userInGroup(uid_t uid, const char* group);
};

// The group check TimedatedClient uses: this process's user in the group quorvex.
using GroupMembershipCheck = std::function<std::optional<bool>()>;

// A refused SetTime (NotAuthorised or PasswordNeeded), told by its cause.
// interactive: the request allowed a password dialog. Other results pass as
// they are.
ClockSetResult explainSetTimeRefusal(ClockSetResult refused, bool interactive,
                                     const CallerStanding& standing);

} // namespace quorvex
