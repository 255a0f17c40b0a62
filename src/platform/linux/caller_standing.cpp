// logind's view of this process's session, the group database, and the
// refusal each combination means.

#include "platform/linux/caller_standing.h"

#include "platform/linux/bus_call.h"
#include "platform/linux/system_bus.h"

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace quorvex {

namespace {

constexpr const char* Logind = "org.freedesktop.login1";
constexpr const char* SessionInterface = "org.freedesktop.login1.Session";
// logind answers at once or not at all.
constexpr std::uint64_t LogindTimeoutUs = 5'000'000;

// The returned pointer owns the message. It is null when sd-bus cannot build it.
BusMessagePtr newCall(sd_bus* bus, const char* path, const char* interface, const char* member) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, Logind, path, interface, member) < 0) {
        return nullptr;
    }
    return BusMessagePtr(m);
}

// The reply of Properties.Get for one property of the session at path,
// positioned at the variant; null when there is none.
BusMessagePtr sessionProperty(sd_bus* bus, const std::string& path, const char* name,
                              const std::stop_token& stop) {
    // Properties.Get takes the interface and the property name, both as strings.
    BusMessagePtr call = newCall(bus, path.c_str(), "org.freedesktop.DBus.Properties", "Get");
    if (!call || sd_bus_message_append(call.get(), "ss", SessionInterface, name) < 0) {
        return nullptr;
    }
    BusCallResult result = callAndWait(bus, call.get(), LogindTimeoutUs, stop);
    // A D-Bus error, a failed connection and a withdrawal all come out as null here.
    return std::move(result.reply);
}

// Unknown (empty) on any failure, so callers can tell an unread property from false.
std::optional<bool> boolProperty(sd_bus* bus, const std::string& path, const char* name,
                                 const std::stop_token& stop) {
    const BusMessagePtr reply = sessionProperty(bus, path, name, stop);
    int value = 0;
    if (!reply || sd_bus_message_read(reply.get(), "v", "b", &value) < 0) {
        return std::nullopt;
    }
    return value != 0;
}

std::string stringProperty(sd_bus* bus, const std::string& path, const char* name,
                           const char* signature, const std::stop_token& stop) {
    const BusMessagePtr reply = sessionProperty(bus, path, name, stop);
    const char* value = nullptr;
    const char* objectPath = nullptr;
    // Any failure gives an empty string, which callers cannot tell apart from an empty value.
    if (!reply || sd_bus_message_enter_container(reply.get(), 'v', signature) < 0) {
        return {};
    }
    // "s", or "(so)" for the seat: its id and object.
    const int read = signature[0] == '('
                         ? sd_bus_message_read(reply.get(), signature, &value, &objectPath)
                         : sd_bus_message_read(reply.get(), signature, &value);
    // The std::string is built before reply is released at return, while value still points into
    // the message.
    return read > 0 && value != nullptr ? value : "";
}

} // namespace

// Opens a connection of its own. Every early return gives a standing with only inGroup filled in.
CallerStanding CallerStanding::read(const std::optional<std::string>& busAddress, pid_t pid,
                                    std::optional<bool> inGroup, const std::stop_token& stop) {
    CallerStanding standing;
    standing.inGroup = inGroup;
    int error = 0;
    const SdBusPtr bus = connectSystemBus(busAddress, error);
    if (!bus) {
        return standing;
    }
    BusMessagePtr call = newCall(bus.get(), "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "GetSessionByPID");
    if (!call || sd_bus_message_append(call.get(), "u", static_cast<std::uint32_t>(pid)) < 0) {
        return standing;
    }
    const BusCallResult session = callAndWait(bus.get(), call.get(), LogindTimeoutUs, stop);
    const char* path = nullptr;
    // path points into session.reply, so it is copied into sessionPath before that reply goes.
    if (!session.reply || sd_bus_message_read(session.reply.get(), "o", &path) < 0) {
        // Without a session, or without logind at all, polkit sees no
        // session either, and the rule's "active and local" is false.
        if (session.errorName == "org.freedesktop.login1.NoSessionForPID" ||
            session.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
            session.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner") {
            // Only these three errors mean there is no session. A timeout, a withdrawal or any
            // other failure leaves the session as it was.
            standing.session = Session::None;
        }
        return standing;
    }
    const std::string sessionPath = path;
    const std::optional<bool> active = boolProperty(bus.get(), sessionPath, "Active", stop);
    const std::optional<bool> remote = boolProperty(bus.get(), sessionPath, "Remote", stop);
    // Without both flags the session cannot be classed, so it is left as it was.
    if (!active || !remote) {
        return standing;
    }
    // polkit counts a session as local when it sits at a seat.
    const bool atSeat = !stringProperty(bus.get(), sessionPath, "Seat", "(so)", stop).empty();
    // Traced: not remote, at a seat and not active gives Inactive. Remote, or without a seat,
    // gives Remote whatever Active says.
    if (*remote || !atSeat) {
        standing.session = Session::Remote;
    } else {
        standing.session = *active ? Session::ActiveLocal : Session::Inactive;
    }
    const std::string type = stringProperty(bus.get(), sessionPath, "Type", "s", stop);
    // Only these three session types count as graphical; explainSetTimeRefusal uses this to decide
    // whether a password may be asked for.
    standing.graphical = type == "x11" || type == "wayland" || type == "mir";
    return standing;
}

// Asks the bus daemon for the credentials of the sender named uniqueName. From the a{sv}
// dictionary it keeps the UnixUserID and ProcessID entries and skips all others.
CallerStanding CallerStanding::readBusCaller(const std::optional<std::string>& busAddress,
                                             const std::string& uniqueName, const char* group,
                                             const std::stop_token& stop) {
    int error = 0;
    const SdBusPtr bus = connectSystemBus(busAddress, error);
    if (!bus) {
        return {};
    }
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &raw, "org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetConnectionCredentials") < 0) {
        return {};
    }
    const BusMessagePtr call(raw);
    if (sd_bus_message_append(call.get(), "s", uniqueName.c_str()) < 0) {
        return {};
    }
    const BusCallResult result = callAndWait(bus.get(), call.get(), LogindTimeoutUs, stop);
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> pid;
    sd_bus_message* reply = result.reply.get();
    if (reply == nullptr || sd_bus_message_enter_container(reply, 'a', "{sv}") < 0) {
        return {};
    }
    // Each dict entry is entered in turn; the loop ends when no entry is left or entering fails.
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        std::uint32_t value = 0;
        if (sd_bus_message_read(reply, "s", &key) < 0) {
            return {};
        }
        const bool wanted =
            std::string_view(key) == "UnixUserID" || std::string_view(key) == "ProcessID";
        // The wanted keys are read as a u32 into uid or pid. Every other variant is skipped, so
        // that the next entry can be entered.
        if (wanted && sd_bus_message_read(reply, "v", "u", &value) > 0) {
            (std::string_view(key) == "UnixUserID" ? uid : pid) = value;
        } else if (sd_bus_message_skip(reply, "v") < 0) {
            return {};
        }
        sd_bus_message_exit_container(reply);
    }
    // Without a PID there is no session to look up. A missing UID only leaves membership unknown.
    if (!pid) {
        return {};
    }
    const std::optional<bool> inGroup =
        uid ? userInGroup(static_cast<uid_t>(*uid), group) : std::nullopt;
    return read(busAddress, static_cast<pid_t>(*pid), inGroup, stop);
}

std::optional<bool> CallerStanding::userInGroup(uid_t uid, const char* group) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 (no limit known); a 16384-byte buffer stands in then.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd account{};
    passwd* foundAccount = nullptr;
    if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &foundAccount) != 0 ||
        foundAccount == nullptr) {
        // An unknown user or a failed lookup gives unknown, not false.
        return std::nullopt;
    }
    const std::string name = account.pw_name;
    const gid_t primary = account.pw_gid;

    size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> groupBuffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0) {
        return std::nullopt;
    }
    if (found == nullptr) {
        return false; // no such group: nobody is in it
    }
    const gid_t wanted = found->gr_gid;
    // getgrouplist returns -1 when the array is too small and sets count to the number it needs.
    // Traced: a user in 80 groups fails with 64 slots, gets count 80, and the second call fills
    // all 80.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
            return std::nullopt;
        }
    }
    // Cut down to the groups actually found. The list includes the primary group, so a group that
    // is only the user's primary one still counts.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

ClockSetResult explainSetTimeRefusal(ClockSetResult refused, bool interactive,
                                     const CallerStanding& standing) {
    using enum ClockSetOutcome;
    using Session = CallerStanding::Session;
    // Only these two refusals are refined; every other outcome passes through as it came.
    if (refused.outcome != NotAuthorised && refused.outcome != PasswordNeeded) {
        return refused;
    }
    // An interactive request could ask for a password, so PasswordNeeded still coming back means
    // no agent answered.
    const bool noPasswordAgent = interactive && refused.outcome == PasswordNeeded;
    // The rule lets members set the clock only from the active session at the
    // machine: elsewhere joining the group would not help.
    if (standing.session == Session::Inactive || standing.session == Session::Remote ||
        standing.session == Session::None) {
        refused.outcome = NotInActiveSession;
    } else if (standing.inGroup == true) {
        // A member at the machine is let through by the rule: it is not in effect.
        refused.outcome = GroupRuleMissing;
    } else if (noPasswordAgent) {
        refused.outcome = NoPasswordAgent;
    } else if (standing.inGroup == false) {
        // On a desktop an update started by hand can ask for the password.
        const bool byHand = refused.outcome == PasswordNeeded && standing.graphical;
        refused.outcome = byHand ? PasswordNeeded : NotAMember;
    }
    return refused;
}

} // namespace quorvex
