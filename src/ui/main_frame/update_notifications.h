#pragma once
// Decides which update outcomes are worth a desktop notification: updates
// that start failing after they worked, that work again after they failed,
// and a timed update that refused a large correction. One notification per
// change; a run of failures, or of refusals, is told once.

#include <QCoreApplication>
#include <QString>
#include <optional>

namespace quorvex {
struct UpdateOutcome;
}

namespace quorvex::ui {

struct Notification {
    QString summary;
    QString body;
};

class UpdateNotifications {
    Q_DECLARE_TR_FUNCTIONS(UpdateNotifications)

public:
    // Takes in the outcome of a cycle that ended; returns what to tell, if anything.
    std::optional<Notification> take(const UpdateOutcome& outcome);

private:
    enum class State { Unknown, Succeeding, Failing, Refusing };
    State m_state = State::Unknown;
};

} // namespace quorvex::ui
