#pragma once
// The tray icon's tooltip: the program's name, then the time at a glance:
// when the clock was last updated, from which server and by how much, and
// when the next update is due; or when the last update failed.

#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <optional>

namespace quorvex {
struct UpdateOutcome;
class SystemClock;
} // namespace quorvex

namespace quorvex::ui {

class TrayToolTip {
    Q_DECLARE_TR_FUNCTIONS(TrayToolTip)

public:
    // The first line, the tooltip of the icon as it is added.
    static QString title();

    // nextDueUtc: when the next update is due, seconds since 1970 UTC; none
    // when unknown. Times are shown in the clock's local zone; a day other
    // than today's is named.
    static QString text(const UpdateOutcome& last, std::optional<std::int64_t> nextDueUtc,
                        const SystemClock& clock);
};

} // namespace quorvex::ui
