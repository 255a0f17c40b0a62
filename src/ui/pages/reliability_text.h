#pragma once
// How the pages word a server's last result and its share of successful
// attempts.

#include <QString>
#include <cstdint>

namespace quorvex::ui {

// The Servers page: the share of successful attempts, cut to a whole percent;
// "100%" while no attempt has failed (also before the first attempt).
QString serversPageSuccessText(std::uint32_t attempts, std::uint32_t successes);

// The cells of one row of the Status page.
struct ServerStatusCells {
    QString status;  // "Recent Status"
    QString quality; // "Recent Quality"
    QString success; // "Success"
};

// lastSuccessful: the server's LastSuccessful (a QueryStatus value, or anything
// else for "Unknown"). Before the first attempt the share reads "0%" and the
// quality "Unknown".
ServerStatusCells statusPageCells(std::int32_t lastSuccessful, std::uint32_t attempts,
                                  std::uint32_t successes);

} // namespace quorvex::ui
