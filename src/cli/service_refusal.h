#pragma once
// The words for a call to the service's bus interface that polkit did not
// allow, each naming the real cause (where the caller sits, whether it is in
// the group quorvex, whether a password could be asked for) and the way out
// that fits it.

#include "platform/linux/caller_standing.h"
#include "platform/linux/polkit_check.h"

#include <string>

namespace quorvex::cli {

enum class ServiceAction {
    UpdateNow, // update the clock now
    Configure, // change the servers and settings, test a server, clear
};

// "example.velmarin.quorvex.update-now", "example.velmarin.quorvex.configure"
const char* polkitActionId(ServiceAction action);

struct ServiceRefusal {
    // The caller may ask again allowing a password dialog:
    // org.freedesktop.DBus.Error.InteractiveAuthorizationRequired, not AccessDenied.
    bool interactiveRequired = false;
    std::string text;
};

// interactive: the call allowed a password dialog. standing: the caller's,
// as far as it is known.
ServiceRefusal explainServiceRefusal(ServiceAction action, const PolkitVerdict& verdict,
                                     bool interactive, const CallerStanding& standing);

} // namespace quorvex::cli
