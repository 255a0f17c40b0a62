#pragma once
// The "Advanced Settings" dialog of the Update page: the parameters of the
// adaptive update interval. OK takes the rows over one by one, each checked
// against its range; a refused row keeps the dialog open with the focus on it.
// values() changes only when OK has taken every row; after Cancel, also one
// that follows a refused OK, it holds what the dialog opened with.
//
// Object names (control ids in brackets): "bufferLength" (1033),
// "safetyFactor" (1026), "maxInterval" (1029), "maxUpdate" (1031), their
// arrows "bufferLengthSpin" (1024), "safetyFactorSpin" (1027),
// "maxIntervalSpin" (1030), "maxUpdateSpin" (1017) (each with its children
// "upArrow" and "downArrow"), and the buttons "ok" and "cancel".

#include <QDialog>
#include <cstdint>

class QLineEdit;
class QPushButton;

namespace quorvex::ui {

class MessagePrompter;

struct AdvancedValues {
    std::uint32_t BufferLength = 48; // hours
    std::uint32_t SafetyFactor = 2;
    std::uint32_t MaxInterval = 4; // hours, upper bound of the adaptive interval
    std::uint32_t MaxUpdate = 60;  // seconds, lower bound of the adaptive interval

    bool operator==(const AdvancedValues&) const = default;
};

class DialogAdvanced : public QDialog {
    Q_OBJECT

public:
    DialogAdvanced(MessagePrompter& prompter, const AdvancedValues& values,
                   QWidget* parent = nullptr);

    const AdvancedValues& values() const { return m_values; }

public slots:
    // Takes the rows over with their range checks; closes only when all pass.
    void accept() override;

protected:
    // Enter and Escape never close the dialog: only its buttons and close box do.
    void keyPressEvent(QKeyEvent* event) override;

private:
    MessagePrompter& m_prompter;
    AdvancedValues m_values;
    QLineEdit* m_bufferLength;
    QLineEdit* m_safetyFactor;
    QLineEdit* m_maxInterval;
    QLineEdit* m_maxUpdate;
};

} // namespace quorvex::ui
