#include "main_frame/tray_tool_tip.h"

#include "engine/last_update.h"
#include "platform/system_clock.h"

#include <QDate>
#include <QLocale>
#include <chrono>
#include <cstdlib>

namespace quorvex::ui {

namespace {

CalendarTime localAt(std::int64_t utcSeconds, const SystemClock& clock) {
    return clock.toLocal(UtcTime{std::chrono::seconds{utcSeconds}});
}

// "14:05:09", or "Tue 14:05:09" on another day than today.
QString when(std::int64_t utcSeconds, const SystemClock& clock, bool seconds) {
    const CalendarTime local = localAt(utcSeconds, clock);
    const CalendarTime today = clock.toLocal(clock.nowUtc());
    QString text = seconds
                       ? QString::asprintf("%02d:%02d:%02d", local.hour, local.minute, local.second)
                       : QString::asprintf("%02d:%02d", local.hour, local.minute);
    if (local.year != today.year || local.month != today.month || local.day != today.day) {
        const QDate date(local.year, local.month, local.day);
        text = QLocale::c().toString(date, QStringLiteral("ddd ")) + text;
    }
    return text;
}

// Signed seconds with milliseconds: "+0.250 s", "-12.003 s".
QString signedOffset(std::int64_t offsetMs) {
    const std::int64_t magnitude = std::llabs(offsetMs);
    return QString::asprintf("%c%lld.%03lld s", offsetMs < 0 ? '-' : '+',
                             static_cast<long long>(magnitude / 1000),
                             static_cast<long long>(magnitude % 1000));
}

} // namespace

QString TrayToolTip::title() {
    return QStringLiteral("Velmarin Quorvex");
}

QString TrayToolTip::text(const UpdateOutcome& last, std::optional<std::int64_t> nextDueUtc,
                          const SystemClock& clock) {
    QString line;
    if (last.sequence == 0) {
        line = QStringLiteral("Not updated yet");
    } else if (last.succeeded) {
        line = QStringLiteral("Updated %1 from %2, %3")
                   .arg(when(last.utcSeconds, clock, true), QString::fromStdString(last.serverName),
                        signedOffset(last.offsetMs));
    } else {
        line = QStringLiteral("Update failed at %1").arg(when(last.utcSeconds, clock, true));
    }
    if (nextDueUtc) {
        line += QStringLiteral("; next at %1").arg(when(*nextDueUtc, clock, false));
    }
    return title() + QLatin1Char('\n') + line;
}

} // namespace quorvex::ui
