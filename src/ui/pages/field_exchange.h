#pragma once
// Moves numbers from edit boxes into a page's fields the way the pages expect:
// a box whose text is not a number is refused with a message, the exchange
// stops at that field, and the fields after it keep their values.

#include <QString>
#include <cstdint>

class QLineEdit;
class QWidget;

namespace quorvex::ui {

class MessagePrompter;

class FieldExchange {
public:
    FieldExchange(QWidget* owner, MessagePrompter& prompter)
        : m_owner(owner), m_prompter(prompter) {}

    // Unsigned decimal; refusal: "Please enter a positive integer.".
    bool unsignedField(QLineEdit* box, std::uint32_t& field);
    // Signed decimal; refusal: "Please enter an integer.".
    bool signedField(QLineEdit* box, std::int32_t& field);
    // A range check after a number was taken: "Please enter an integer between %1 and %2.".
    bool rangeCheck(QLineEdit* box, std::uint32_t value, std::uint32_t low, std::uint32_t high);

    // False once a field was refused; every later call then does nothing.
    bool ok() const { return m_ok; }
    // Quiet: a refused field moves the focus but shows no message (a page that
    // refreshes itself or is being destroyed).
    void setQuiet(bool quiet) { m_quiet = quiet; }

private:
    bool fail(QLineEdit* box, const QString& text);

    QWidget* m_owner;
    MessagePrompter& m_prompter;
    bool m_ok = true;
    bool m_quiet = false;
};

} // namespace quorvex::ui
