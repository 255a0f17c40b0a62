// The words for a refused clock set on Linux, each naming the way out.

#include "platform/clock_setter.h"

namespace quorvex {

std::string clockSetRefusalText(const ClockSetResult& result) {
    switch (result.outcome) {
    case ClockSetOutcome::Set:
        return "The clock was set.";
    case ClockSetOutcome::NotAuthorised:
        return "The system did not allow Quorvex to set the clock. Join the group quorvex, "
               "or allow org.freedesktop.timedate1.set-time through polkit.";
    case ClockSetOutcome::PasswordNeeded:
        return "Setting the clock needs a password, and Quorvex asks for one only in an update "
               "you start. Start one yourself, or join the group quorvex to set the clock "
               "without a password.";
    case ClockSetOutcome::Dismissed:
        return "The clock was left alone: the password dialog was closed.";
    case ClockSetOutcome::AutomaticSyncOn:
        return "The clock was left alone because the system's automatic time synchronisation "
               "is on. Turn it off (timedatectl set-ntp false) to let Quorvex set the clock.";
    case ClockSetOutcome::NoWay:
        return "Quorvex cannot set the clock: systemd-timedated is not there and the program "
               "lacks the right to set the time. Install systemd-timedated, or give the "
               "program that right with setcap cap_sys_time+ep.";
    case ClockSetOutcome::TimeRejected:
    case ClockSetOutcome::Failed:
        break;
    }
    return "Could not set the clock (" + result.detail + ").";
}

std::string clockSetStatusText(const ClockSetResult& result) {
    switch (result.outcome) {
    case ClockSetOutcome::Set:
        return "The clock was set.";
    case ClockSetOutcome::NotAuthorised:
        return "Not allowed to set the clock: join group quorvex or allow it in polkit.";
    case ClockSetOutcome::PasswordNeeded:
        return "Setting the clock needs a password: update by hand or join group quorvex.";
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
    return "Could not set the clock (" + result.detail + ").";
}

} // namespace quorvex
