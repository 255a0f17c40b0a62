// The words for a refused clock set on Linux, each naming the real cause and
// the way out that fits it.

#include "platform/clock_setter.h"

namespace quorvex {

namespace {

// The status line's width (StatusText::MaxLength): every status text here
// fits whole, so that no way out is cut in half.
constexpr std::size_t StatusWidth = 79;

} // namespace

// Gives the long text for each outcome. TimeRejected and Failed have no fixed wording and fall
// through to a generic line that carries result.detail. Unlike the status text, nothing here
// limits the length.
std::string clockSetRefusalText(const ClockSetResult& result) {
    switch (result.outcome) {
    case ClockSetOutcome::Set:
        return "The clock was set.";
    // Names the polkit action, so an administrator knows exactly what to grant.
    case ClockSetOutcome::NotAuthorised:
        return "The system's policy (polkit) did not allow Quorvex to set the clock. Ask an "
               "administrator to allow org.freedesktop.timedate1.set-time for you.";
    // The way out needs a new login, because a changed group list reaches only sessions started
    // after it.
    case ClockSetOutcome::NotAMember:
        return "The system did not let Quorvex set the clock: you are not in the group quorvex, "
               "whose members may set it without a password at the machine. Ask an "
               "administrator to add you (sudo usermod -aG quorvex YOUR-NAME), then log in "
               "again.";
    // Gives two ways out: set the clock from the active local session, or hand timekeeping to the
    // service instead.
    case ClockSetOutcome::NotInActiveSession:
        return "The system did not let Quorvex set the clock: without a password, members of "
               "the group quorvex may set it only from the active session at the machine "
               "itself, and this session is remote, in the background, or no login session. Set "
               "it from there, or let Quorvex's service keep the time (timedatectl set-ntp "
               "true).";
    // This case differs from NotAMember and NotInActiveSession: group and session both qualify, so
    // the asked-for password points at the rule file itself.
    case ClockSetOutcome::GroupRuleMissing:
        return "The system wanted a password to set the clock, though you are in the group "
               "quorvex and at the machine: Quorvex's polkit rule (50-quorvex.rules in "
               "/usr/share/polkit-1/rules.d) is not in effect. Reinstall quorvex-sync, or ask "
               "an administrator.";
    // Unlike NoPasswordAgent, a password dialog could have been shown here but was not asked for.
    case ClockSetOutcome::PasswordNeeded:
        return "Setting the clock needs a password, and Quorvex asks for one only in an update "
               "you start. Start one yourself, or join the group quorvex to set the clock "
               "without a password.";
    // Offers sudo and a desktop session, because a text session has no agent to show the prompt.
    case ClockSetOutcome::NoPasswordAgent:
        return "Setting the clock needs a password, and no password agent answered to ask for "
               "it (a text session has none). Run quorvex-sync with sudo, or start the update "
               "from a desktop session.";
    case ClockSetOutcome::Dismissed:
        return "The clock was left alone: the password dialog was closed.";
    // Tells the user how to turn synchronisation off; it does not tell them to join the group or
    // get a password.
    case ClockSetOutcome::AutomaticSyncOn:
        return "The clock was left alone because the system's automatic time synchronisation "
               "is on. Turn it off (timedatectl set-ntp false) to let Quorvex set the clock.";
    case ClockSetOutcome::NoWay:
        return "Quorvex cannot set the clock: systemd-timedated is not there and the program "
               "lacks the right to set the time. Install systemd-timedated, or give the "
               "program that right with setcap cap_sys_time+ep.";
    // These two break out of the switch to the generic line after it. Any outcome without a case
    // of its own, now or later, ends there too.
    case ClockSetOutcome::TimeRejected:
    case ClockSetOutcome::Failed:
        break;
    }
    // The system's own reason goes in parentheses. If detail is empty, the result is "Could not
    // set the clock ()."
    return "Could not set the clock (" + result.detail + ").";
}

// Gives the status-line counterpart of clockSetRefusalText, with the same cases and the same way
// out, cut down to one short sentence.
std::string clockSetStatusText(const ClockSetResult& result) {
    switch (result.outcome) {
    case ClockSetOutcome::Set:
        return "The clock was set.";
    case ClockSetOutcome::NotAuthorised:
        return "Not allowed to set the clock: the system's polkit policy said no.";
    case ClockSetOutcome::NotAMember:
        return "Clock not set: you are not in group quorvex (ask an administrator to add you).";
    case ClockSetOutcome::NotInActiveSession:
        return "Clock not set: session not active at this machine (timedatectl set-ntp true).";
    case ClockSetOutcome::GroupRuleMissing:
        return "Clock not set: the polkit rule for group quorvex is missing (reinstall).";
    case ClockSetOutcome::PasswordNeeded:
        return "Setting the clock needs a password: update by hand or join group quorvex.";
    case ClockSetOutcome::NoPasswordAgent:
        return "Clock not set: no password agent here (run sudo quorvex-sync instead).";
    case ClockSetOutcome::Dismissed:
        return "Clock not set: the password dialog was closed.";
    case ClockSetOutcome::AutomaticSyncOn:
        return "Clock not set: system time sync is on (timedatectl set-ntp false).";
    case ClockSetOutcome::NoWay:
        return "Cannot set the clock: install systemd-timedated or setcap cap_sys_time+ep.";
    case ClockSetOutcome::TimeRejected:
    case ClockSetOutcome::Failed:
        break;
    }
    // The fixed part takes 27 characters: 25 before the detail and 2 after it. A detail of up to
    // 52 characters makes at most 79 and is shown whole. A 53-character detail makes 80, so the
    // line points to the event log instead.
    std::string text = "Could not set the clock (" + result.detail + ").";
    // The system's own reason may be long; the event log keeps it whole.
    return text.size() <= StatusWidth ? text : "Could not set the clock (see the event log).";
}

} // namespace quorvex
