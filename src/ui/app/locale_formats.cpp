/*
 * Turns Qt's locale formats into the window's time and date strings. Zone letters are stripped
 * from every time format, seconds from the short time, and the long date's full names are
 * shortened. C and US English keep fixed program forms for dates and the build stamp. Every format
 * is rebuilt from the locale on each call; only the two regular expressions are kept.
 */
#include "app/locale_formats.h"

#include <QRegularExpression>

namespace quorvex::ui {

namespace {

QString withoutZone(QString format) {
    // Matches a whole-word run of "t" letters with the spaces before it, so "h:mm:ss AP t" becomes
    // "h:mm:ss AP" once trimmed.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    format.remove(zone);
    return format.trimmed();
}

} // namespace

bool LocaleFormats::usesProgramForms(const QLocale& locale) {
    return locale.language() == QLocale::C ||
           (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates);
}

QString LocaleFormats::timeWithSeconds(const QLocale& locale, QTime time) {
    return locale.toString(time, withoutZone(locale.timeFormat(QLocale::LongFormat)));
}

QString LocaleFormats::shortTime(const QLocale& locale, QTime time) {
    // Some locales' short form has seconds too (C's "HH:mm:ss").
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    QString format = withoutZone(locale.timeFormat(QLocale::ShortFormat));
    // Takes ":ss" or ".ss" out with its separator, so "HH:mm:ss" becomes "HH:mm" rather than
    // "HH:mm:".
    format.remove(seconds);
    return locale.toString(time, format);
}

QString LocaleFormats::date(const QLocale& locale, QDate date) {
    // US English keeps the form the program has always shown; every other
    // locale its own order, from its long date with the names abbreviated.
    if (usesProgramForms(locale)) {
        return locale.toString(date, QStringLiteral("ddd, MMM dd yyyy"));
    }
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Only the four-letter forms are shortened, so "dddd, d. MMMM yyyy" gives "ddd, d. MMM yyyy"
    // and shorter letter runs stay as they are.
    format.replace(QStringLiteral("dddd"), QStringLiteral("ddd"));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format);
}

QString LocaleFormats::buildDate(const QLocale& locale, const QString& stamp) {
    // The stamp is parsed with the C locale because its month names are English whatever the
    // user's locale; a stamp that fails to parse is returned unchanged.
    const QDate date = QLocale::c().toDate(stamp, QStringLiteral("MMM dd yyyy"));
    if (usesProgramForms(locale) || !date.isValid()) {
        return stamp;
    }
    return locale.toString(date, QLocale::ShortFormat);
}

QString LocaleFormats::chartAxisFormat(const QLocale& locale) {
    return withoutZone(locale.dateTimeFormat(QLocale::ShortFormat));
}

} // namespace quorvex::ui
