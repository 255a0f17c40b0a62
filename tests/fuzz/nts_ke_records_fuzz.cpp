// The NTS key exchange's record reader: whatever a server sends is read
// without harm; what it accepts ends in End of Message, holds at most eight
// cookies and a sound server name, and keeps across a restart as it was.

#include "engine/nts/nts_cookie_file.h"
#include "engine/nts/nts_ke_client.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex::nts;
    const auto records = std::span(reinterpret_cast<const std::byte*>(data), size);
    const bool complete = ntsKeRecordsComplete(records);
    NtsKeResult result;
    const bool accepted = parseNtsKeResponse(records, result);
    // The client stops reading at End of Message, so nothing accepted may lack it.
    if ((accepted && !complete) || accepted != (result.failure == NtsFailure::None)) {
        std::abort();
    }
    if (!accepted) {
        return 0;
    }
    NtsKeys& keys = result.keys;
    if (keys.cookies.empty() || keys.cookies.size() > MaxCookies ||
        (!keys.ntpServer.empty() && !isNtsServerName(keys.ntpServer))) {
        std::abort();
    }
    for (const auto& cookie : keys.cookies) {
        if (cookie.empty()) {
            std::abort();
        }
    }
    // The state file gives back what the exchange gave.
    keys.clientToServer.assign(32, std::byte{0x11});
    keys.serverToClient.assign(32, std::byte{0x22});
    const auto kept = parseNtsCookieFile(ntsCookieFileText(keys, "ke.test:4460"), "ke.test:4460");
    if (!kept || kept->cookies != keys.cookies || kept->ntpServer != keys.ntpServer ||
        kept->ntpPort != keys.ntpPort) {
        std::abort();
    }
    return 0;
}
