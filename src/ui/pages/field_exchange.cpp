/*
 * Turns edit-box text into a page's 32-bit fields, one call per field in page order. The first
 * refusal sets m_ok to false, so every later call returns false at once and leaves its field
 * untouched. fail() shows the message through the prompter unless quiet, then focuses and selects
 * the box so the user can retype it.
 */
#include "pages/field_exchange.h"

#include "app/message_prompter.h"

#include <QCoreApplication>
#include <QLineEdit>

namespace quorvex::ui {

namespace {
// The title of every message box this exchange shows.
const QString kTitle = QStringLiteral("Velmarin Quorvex");
} // namespace

// Always returns false, so a caller can return its result directly as the refusal.
bool FieldExchange::fail(QLineEdit* box, const QString& text) {
    m_ok = false;
    if (!m_quiet) {
        m_prompter.inform(m_owner, kTitle, text);
    }
    if (box) {
        box->setFocus();
        box->selectAll();
    }
    return false;
}

bool FieldExchange::unsignedField(QLineEdit* box, std::uint32_t& field) {
    if (!m_ok) {
        return false;
    }
    bool converted = false;
    const QString text = box->text().trimmed();
    const qulonglong value = text.toULongLong(&converted, 10);
    // The text is trimmed first, so surrounding spaces pass. A leading plus sign is refused, and
    // so is anything above 4294967295, which would not fit the field: " 4294967296" converts but
    // is refused.
    if (!converted || text.startsWith(u'+') || value > 0xFFFFFFFFull) {
        return fail(
            box, QCoreApplication::translate("FieldExchange", "Please enter a positive integer."));
    }
    field = static_cast<std::uint32_t>(value);
    return true;
}

bool FieldExchange::signedField(QLineEdit* box, std::int32_t& field) {
    if (!m_ok) {
        return false;
    }
    bool converted = false;
    // Conversion fails for text outside the int range, so such numbers get the same refusal as
    // letters.
    const int value = box->text().trimmed().toInt(&converted, 10);
    if (!converted) {
        return fail(box, QCoreApplication::translate("FieldExchange", "Please enter an integer."));
    }
    field = value;
    return true;
}

bool FieldExchange::rangeCheck(QLineEdit* box, std::uint32_t value, std::uint32_t low,
                               std::uint32_t high) {
    if (!m_ok) {
        return false;
    }
    // Both bounds are inclusive: with low 1 and high 60, 1 and 60 pass, while 0 and 61 are
    // refused.
    if (value < low || value > high) {
        return fail(box, QCoreApplication::translate("FieldExchange",
                                                     "Please enter an integer between %1 and %2.")
                             .arg(low)
                             .arg(high));
    }
    return true;
}

} // namespace quorvex::ui
