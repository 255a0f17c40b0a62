/*
 * Maps each NtsFailure to the short phrase shown to the user. None gives an empty string, as does
 * any value outside the enumerators, which falls past the switch.
 */
#include "engine/nts/nts_failure.h"

namespace quorvex::nts {

std::string ntsFailureText(NtsFailure failure) {
    switch (failure) {
    case NtsFailure::None:
        return {};
    case NtsFailure::NotTrusted:
        return "NTS certificate not trusted";
    case NtsFailure::NameMismatch:
        return "NTS name mismatch";
    case NtsFailure::NoNts:
        return "does not offer NTS";
    case NtsFailure::KeyExchange:
        return "NTS key exchange failed";
    case NtsFailure::Timeout:
        return "NTS key exchange timed out";
    case NtsFailure::Authentication:
        return "NTS reply failed authentication";
    case NtsFailure::Nak:
        return "NTS NAK";
    case NtsFailure::CookieTooLarge:
        return "NTS cookie too large to send";
    }
    return {};
}

} // namespace quorvex::nts
