#include "pages/reliability_text.h"

namespace quorvex::ui {

QString serversPageSuccessText(std::uint32_t attempts, std::uint32_t successes) {
    if (attempts > 0 && successes < attempts) {
        // Computed in floating point and cut off: 2 of 3 reads 66%.
        const double share = static_cast<double>(successes) * 100.0 / static_cast<double>(attempts);
        return QStringLiteral("%1%").arg(static_cast<int>(share));
    }
    return QStringLiteral("100%");
}

} // namespace quorvex::ui
