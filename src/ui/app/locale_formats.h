#pragma once
// How the window writes times and dates: in the user's locale (its order, its
// names, its 12- or 24-hour clock), with seconds where a clock ticks. Terminal
// output and the log file keep their own fixed formats.

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace quorvex::ui {

class LocaleFormats {
public:
    // US English (and C): the forms the program has always shown.
    static bool usesProgramForms(const QLocale& locale);
    // The locale's time with seconds, without a zone name (the window shows
    // the zone apart): "2:05:09 PM", "14:05:09".
    static QString timeWithSeconds(const QLocale& locale, QTime time);
    // Hours and minutes: "2:05 PM", "14:05".
    static QString shortTime(const QLocale& locale, QTime time);
    // A date with the day of the week, names abbreviated: "Sun, Dec 06 2026"
    // in US English (the program's own form), "So., 6. Dez. 2026" in German.
    static QString date(const QLocale& locale, QDate date);
    // The build's date stamp ("Dec 08 2026", as the build writes it) in the
    // locale's short form; US English keeps the stamp as it is.
    static QString buildDate(const QLocale& locale, const QString& stamp);
    // The format of a chart's time axis: the locale's short date and time.
    static QString chartAxisFormat(const QLocale& locale);
};

} // namespace quorvex::ui
