/*
 * A state machine over update outcomes: each call records whether the cycle succeeded, refused a
 * correction or failed, and returns a notification only on the transitions that matter. The state
 * carries over between calls, so one object must see the outcomes in the order the cycles ended.
 */
#include "main_frame/update_notifications.h"

#include "engine/last_update.h"

#include <QLocale>
#include <cstdlib>

namespace quorvex::ui {

std::optional<Notification> UpdateNotifications::take(const UpdateOutcome& outcome) {
    const State before = m_state;
    if (outcome.succeeded) {
        m_state = State::Succeeding;
        if (before == State::Failing || before == State::Refusing) {
            return Notification{tr("Clock updates work again"),
                                tr("The clock was updated from %1.")
                                    .arg(QString::fromStdString(outcome.serverName))};
        }
        return std::nullopt;
    }
    if (outcome.correctionRefused) {
        // Told whatever came before: the clock is now known to be far off.
        m_state = State::Refusing;
        if (before == State::Refusing) {
            return std::nullopt;
        }
        // The body gives only the magnitude, and the sign picks the wording: offsetMs >= 0 reads
        // as the clock behind, a negative one as ahead, so -1500 gives "1.500 s ahead".
        const std::int64_t magnitude = std::llabs(outcome.offsetMs);
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        const QString seconds = locale.toString(static_cast<double>(magnitude) / 1000.0, 'f', 3);
        const QString server = QString::fromStdString(outcome.serverName);
        return Notification{
            tr("Large clock correction refused"),
            outcome.offsetMs >= 0
                ? tr("%1 puts the clock %2 s behind; that is more than the correction limit, "
                     "so the clock was left alone. Use \"Update PC Clock Now\" to decide.")
                      .arg(server, seconds)
                : tr("%1 puts the clock %2 s ahead; that is more than the correction limit, "
                     "so the clock was left alone. Use \"Update PC Clock Now\" to decide.")
                      .arg(server, seconds)};
    }
    // A first update that fails is shown by the tray icon; a notification
    // comes only when updates that worked stop working.
    if (before == State::Succeeding) {
        m_state = State::Failing;
        return Notification{tr("Clock updates are failing"),
                            tr("No time server of the list gave a usable answer. "
                               "The Status page tells what each server did.")};
    }
    // From Unknown a silent failure still moves to Failing, so the first success after it is told
    // as working again. A failure while Refusing keeps Refusing, so a later refusal stays silent
    // and a later success is still told.
    if (before == State::Unknown) {
        m_state = State::Failing;
    }
    return std::nullopt;
}

} // namespace quorvex::ui
