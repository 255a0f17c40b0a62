// The NTS state file's reader: any file loads without harm, what it accepts
// is a usable set of keys, and writing that and reading it again gives the
// same keys.

#include "engine/nts/nts_cookie_file.h"
#include "engine/nts/nts_ntp_auth.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex::nts;
    constexpr std::string_view Exchange = "ke.test:4460";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto keys = parseNtsCookieFile(text, Exchange);
    if (!keys) {
        return 0;
    }
    if (keys->clientToServer.size() != 32 || keys->serverToClient.size() != 32 ||
        keys->cookies.empty() || keys->cookies.size() > MaxCookies ||
        (!keys->ntpServer.empty() && !isNtsServerName(keys->ntpServer))) {
        std::abort();
    }
    for (const auto& cookie : keys->cookies) {
        if (cookie.empty() || cookie.size() > MaxCookieSize) {
            std::abort();
        }
    }
    const auto again = parseNtsCookieFile(ntsCookieFileText(*keys, Exchange), Exchange);
    if (!again || again->clientToServer != keys->clientToServer ||
        again->serverToClient != keys->serverToClient || again->cookies != keys->cookies ||
        again->ntpServer != keys->ntpServer || again->ntpPort != keys->ntpPort) {
        std::abort();
    }
    // Kept for another key exchange server, the file is not used.
    if (parseNtsCookieFile(text, "other.test:4460")) {
        std::abort();
    }
    return 0;
}
