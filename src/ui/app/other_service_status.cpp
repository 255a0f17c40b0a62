#include "app/other_service_status.h"

#include "engine/status_text.h"

#include <QStringList>

namespace quorvex::ui {

QString OtherServiceStatus::text(const OtherTimeServiceState& state) {
    if (!state.keepsTime()) {
        return {};
    }
    const QString name = QString::fromStdString(state.name);
    const QString server = QString::fromStdString(state.server);
    const QString offset =
        state.offset ? QString::fromStdString(offsetWords(*state.offset)) : QString();
    // From the most to the least said.
    QStringList forms;
    if (state.synchronised == true) {
        if (!server.isEmpty()) {
            if (!offset.isEmpty()) {
                forms
                    << tr("Time kept by %1, in step with %2, offset %3").arg(name, server, offset);
            }
            forms << tr("Time kept by %1, in step with %2").arg(name, server);
        }
        if (!offset.isEmpty()) {
            forms << tr("Time kept by %1, in step, offset %2").arg(name, offset);
        }
        forms << tr("Time kept by %1, in step").arg(name);
    } else if (state.synchronised == false) {
        if (!server.isEmpty()) {
            forms << tr("Time kept by %1, not in step yet, trying %2").arg(name, server);
        }
        forms << tr("Time kept by %1, not in step yet").arg(name);
    } else if (!state.unreadable.empty()) {
        forms << tr("Time kept by %1 (its state could not be read)").arg(name);
    } else if (!server.isEmpty()) {
        forms << tr("Time kept by %1, following %2").arg(name, server);
    }
    forms << tr("Time kept by %1").arg(name);

    // Each form is tried with the way to change the keeper first, so that the
    // way is dropped only when nothing else fits; a text that does not fit
    // gives way to a shorter one instead of being cut.
    const QString hint = tr("Update Now to change.");
    QStringList candidates;
    for (const QString& form : forms) {
        candidates << form + QStringLiteral(". ") + hint;
    }
    for (const QString& form : forms) {
        candidates << form + QLatin1Char('.');
    }
    // The status line holds MaxLength bytes of UTF-8.
    const auto width = static_cast<qsizetype>(StatusText::MaxLength);
    for (const QString& candidate : candidates) {
        if (candidate.toUtf8().size() <= width) {
            return candidate;
        }
    }
    return candidates.back(); // the status line cuts it
}

} // namespace quorvex::ui
