#pragma once
// How the Servers page words a server's share of successful attempts. The
// Status page uses the server status words that quorvex-sync --list shares.

#include <QString>
#include <cstdint>

namespace quorvex::ui {

// The share of successful attempts, cut to a whole percent; "100%" while no
// attempt has failed (also before the first attempt).
QString serversPageSuccessText(std::uint32_t attempts, std::uint32_t successes);

} // namespace quorvex::ui
