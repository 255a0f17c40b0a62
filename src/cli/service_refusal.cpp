/*
 * Turns polkit's verdict on a bus call into the words a refused caller sees, together with a flag
 * that says whether asking again with the password dialog allowed could help.
 * explainServiceRefusal checks the cases in a fixed order: a failed or dismissed check, then a
 * caller away from the machine, then a group member at the machine whose rule is not in effect,
 * then a password challenge, and finally a plain refusal. polkitActionId names the polkit action
 * that each ServiceAction is checked against.
 */
#include "cli/service_refusal.h"

namespace quorvex::cli {

namespace {

// What the caller wanted, as the words below name it.
const char* deed(ServiceAction action) {
    // Every action other than UpdateNow is worded as a change of servers and settings.
    return action == ServiceAction::UpdateNow ? "Updating the clock now"
                                              : "Changing the time service's servers and settings";
}

} // namespace

const char* polkitActionId(ServiceAction action) {
    // The same split as deed: any action but UpdateNow maps to the configure action.
    return action == ServiceAction::UpdateNow ? "example.velmarin.quorvex.update-now"
                                              : "example.velmarin.quorvex.configure";
}

ServiceRefusal explainServiceRefusal(ServiceAction action, const PolkitVerdict& verdict,
                                     bool interactive, const CallerStanding& standing) {
    using Kind = PolkitVerdict::Kind;
    using Session = CallerStanding::Session;
    const std::string what = deed(action);
    // Failed and Dismissed verdicts return with the flag false, before the caller's session or
    // group is looked at.
    if (verdict.kind == Kind::Failed) {
        return {false, verdict.polkitMissing
                           ? what + " needs the system's policy service (polkit), and it is not "
                                    "running."
                           : what +
                                 " was not allowed: the system's policy service (polkit) did "
                                 "not answer (" +
                                 verdict.error + ")."};
    }
    if (verdict.kind == Kind::Dismissed) {
        return {false, what + " was not allowed: the password dialog was closed."};
    }
    // polkit would take a password here, had the call allowed the dialog:
    // the caller may ask again with it, whatever the words say.
    const bool askAgain = verdict.kind == Kind::Challenge && !interactive;
    // Only these three sessions count as away; any other session falls through to the checks
    // below.
    const bool awayFromMachine = standing.session == Session::Inactive ||
                                 standing.session == Session::Remote ||
                                 standing.session == Session::None;
    if (awayFromMachine) {
        // Both actions are given without an administrator only to the
        // active session at the machine itself.
        const char* who = action == ServiceAction::UpdateNow
                              ? "anyone may do it from the active session at the machine itself"
                              : "members of the group quorvex may do it from the active session "
                                "at the machine itself";
        // The flag is still true when a non-interactive call met a challenge, even though the
        // words point to an administrator.
        return {askAgain,
                what + " from here needs an administrator: " + who +
                    ", and this session is remote, in the background, or no login session."};
    }
    if (action == ServiceAction::Configure && standing.inGroup == true &&
        standing.session == Session::ActiveLocal) {
        return {askAgain, what +
                              " wanted an administrator, though you are in the group quorvex and "
                              "at the machine: Quorvex's polkit rule (50-quorvex.rules in "
                              "/usr/share/polkit-1/rules.d) is not in effect. Reinstall "
                              "quorvex-sync, or ask an administrator."};
    }
    // The group advice is added only to the challenge and plain-refusal words, and only for
    // Configure with inGroup false.
    const std::string member =
        action == ServiceAction::Configure && standing.inGroup == false
            ? " You are not in the group quorvex, whose members may do it at the machine "
              "themselves: ask an administrator to add you (sudo usermod -aG quorvex YOUR-NAME), "
              "then log in again."
            : "";
    if (verdict.kind == Kind::Challenge) {
        // The dialog was allowed and polkit still challenged, so no agent asked for the password;
        // asking again would not help, hence false.
        if (interactive) {
            return {false, what +
                               " needs an administrator's password, and no password agent "
                               "answered to ask for it (a text session has none)." +
                               member};
        }
        return {askAgain, what +
                              " needs an administrator's password; ask again allowing the "
                              "password dialog." +
                              member};
    }
    // Any verdict kind not handled above ends here; for example, UpdateNow names
    // example.velmarin.quorvex.update-now.
    return {false, what + " was not allowed by the system's policy (polkit action " +
                       polkitActionId(action) + ")." + member};
}

} // namespace quorvex::cli
