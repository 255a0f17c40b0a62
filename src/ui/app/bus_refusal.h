#pragma once
// The words the window shows when the time service refuses a call or cannot
// be reached: the service's own words for a refusal (polkit's, or its check
// of the values), plain words for a bus that failed.

#include <QString>

class QDBusError;

namespace quorvex::ui {

QString refusalWords(const QDBusError& error);
// What the window says while the service is away.
QString serviceAwayWords();

} // namespace quorvex::ui
