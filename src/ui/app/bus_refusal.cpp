/*
 * Maps a failed D-Bus call to the window's words: fixed sentences for a missing service or no
 * answer, else the error's own text.
 */
#include "app/bus_refusal.h"

#include <QDBusError>

namespace quorvex::ui {

QString serviceAwayWords() {
    return QStringLiteral("The Quorvex time service is not running, so nothing was changed.");
}

QString refusalWords(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return serviceAwayWords();
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return QStringLiteral("The Quorvex time service did not answer in time.");
    default:
        break;
    }
    // An error with an empty message still shows its name.
    return error.message().isEmpty() ? error.name() : error.message();
}

} // namespace quorvex::ui
