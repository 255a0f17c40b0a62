/*
 * Builds the tray tooltip as the program's name over one status line, picked from three cases of
 * the last outcome: never updated, succeeded or failed. Times go through the given SystemClock
 * into local calendar fields and are formatted in the default locale. Each case has a wording with
 * and without the next due time. The helpers format one time, or one signed offset.
 */
#include "main_frame/tray_tool_tip.h"

#include "app/locale_formats.h"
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

// "14:05:09", or "Tue 14:05:09" on another day than today, in the user's locale.
QString when(std::int64_t utcSeconds, const SystemClock& clock, bool seconds) {
    const CalendarTime local = localAt(utcSeconds, clock);
    const CalendarTime today = clock.toLocal(clock.nowUtc());
    const QLocale locale;
    const QTime time(local.hour, local.minute, local.second);
    QString text = seconds ? LocaleFormats::timeWithSeconds(locale, time)
                           : LocaleFormats::shortTime(locale, time);
    // Today is compared by local year, month and day, so a time from 23:59 yesterday gets its
    // short day name even when it is only a minute old.
    if (local.year != today.year || local.month != today.month || local.day != today.day) {
        const QDate date(local.year, local.month, local.day);
        //: A time on another day than today: the day's short name, then the time.
        text = TrayToolTip::tr("%1 %2").arg(locale.dayName(date.dayOfWeek(), QLocale::ShortFormat),
                                            text);
    }
    return text;
}

// Signed seconds with milliseconds: "+0.250 s", "-12.003 s".
QString signedOffset(std::int64_t offsetMs) {
    // Sign and magnitude are split so the sign is always written: -12003 ms gives '-' and 12.003,
    // and 0 gives "+0.000 s".
    const std::int64_t magnitude = std::llabs(offsetMs);
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return QLatin1Char(offsetMs < 0 ? '-' : '+') +
           locale.toString(static_cast<double>(magnitude) / 1000.0, 'f', 3) + QStringLiteral(" s");
}

} // namespace

QString TrayToolTip::title() {
    return QStringLiteral("Velmarin Quorvex");
}

QString TrayToolTip::text(const UpdateOutcome& last, std::optional<std::int64_t> nextDueUtc,
                          const SystemClock& clock) {
    // Whole sentences, with and without the next update, so that a language
    // may order them as it needs.
    const QString next = nextDueUtc ? when(*nextDueUtc, clock, false) : QString();
    QString line;
    // Sequence 0 counts as no cycle yet and is tested first, so the outcome's other fields are not
    // read in that case.
    if (last.sequence == 0) {
        line = nextDueUtc ? tr("Not updated yet; next at %1").arg(next) : tr("Not updated yet");
    } else if (last.succeeded) {
        const QString at = when(last.utcSeconds, clock, true);
        const QString server = QString::fromStdString(last.serverName);
        const QString offset = signedOffset(last.offsetMs);
        line = nextDueUtc ? tr("Updated %1 from %2, %3; next at %4").arg(at, server, offset, next)
                          : tr("Updated %1 from %2, %3").arg(at, server, offset);
    } else {
        const QString at = when(last.utcSeconds, clock, true);
        line = nextDueUtc ? tr("Update failed at %1; next at %2").arg(at, next)
                          : tr("Update failed at %1").arg(at);
    }
    return title() + QLatin1Char('\n') + line;
}

} // namespace quorvex::ui
