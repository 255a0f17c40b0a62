#pragma once
// Why an authenticated (NTS) attempt failed, in the words the status line
// and the event log use.

#include <string>

namespace quorvex::nts {

enum class NtsFailure {
    None,
    NotTrusted,     // the certificate chain does not lead to a trusted authority
    NameMismatch,   // the certificate is not for the server's name
    NoNts,          // nothing answers on the key exchange port, or it does not speak NTS-KE
    KeyExchange,    // the key exchange broke off or the server refused it
    Timeout,        // the key exchange did not finish within the attempt
    Authentication, // a reply to our request failed the authenticator check
    Nak,            // the server no longer knows our cookies (kiss code "NTSN")
    CookieTooLarge, // no kept cookie fits a request into one datagram
};

// "NTS certificate not trusted" and the like.
std::string ntsFailureText(NtsFailure failure);

} // namespace quorvex::nts
