#include "pages/reliability_text.h"

namespace quorvex::ui {

namespace {
// successes * 100 / attempts in floating point, cut towards zero.
QString percent(std::uint32_t attempts, std::uint32_t successes) {
    const double share = static_cast<double>(successes) * 100.0 / static_cast<double>(attempts);
    return QStringLiteral("%1%").arg(static_cast<int>(share));
}
} // namespace

QString serversPageSuccessText(std::uint32_t attempts, std::uint32_t successes) {
    if (attempts > 0 && successes < attempts) {
        return percent(attempts, successes);
    }
    return QStringLiteral("100%");
}

ServerStatusCells statusPageCells(std::int32_t lastSuccessful, std::uint32_t attempts,
                                  std::uint32_t successes) {
    ServerStatusCells cells;
    switch (lastSuccessful) {
    case 1:
        cells = {QStringLiteral("Available"), QStringLiteral("Valid"), {}};
        break;
    case 2:
        cells = {QStringLiteral("Unresponsive"), QStringLiteral("Invalid"), {}};
        break;
    case 3:
        cells = {QStringLiteral("Unreachable"), QStringLiteral("Invalid"), {}};
        break;
    case 4:
        cells = {QStringLiteral("Available"), QStringLiteral("Unlocked"), {}};
        break;
    case 5:
        cells = {QStringLiteral("Available"), QStringLiteral("Too much drift"), {}};
        break;
    default:
        cells = {QStringLiteral("Unknown"), QStringLiteral("Unknown"), {}};
        break;
    }
    if (attempts > 0 && successes <= attempts) {
        cells.success = percent(attempts, successes);
    } else {
        cells.success = QStringLiteral("0%");
        cells.quality = QStringLiteral("Unknown");
    }
    return cells;
}

} // namespace quorvex::ui
