#pragma once
// A pair of arrow buttons that steps the number in a buddy edit box, for boxes
// that must also accept typing freely. The up arrow adds one to whatever the
// box holds, the down arrow subtracts one; a step that would leave the range
// (0 to 4294967295 unless told otherwise) or move further away from it is
// refused, so a number typed beyond the range can still be stepped back. The
// Up and Down keys in the buddy box step it too. The arrows are enabled and
// disabled with their box. An owner may refuse a step, for instance to keep a
// count from going below one.

#include <QWidget>
#include <cstdint>
#include <functional>

class QLineEdit;
class QToolButton;

namespace quorvex::ui {

class SpinButton : public QWidget {
    Q_OBJECT

public:
    explicit SpinButton(QWidget* parent = nullptr);

    void setBuddy(QLineEdit* buddy);
    QLineEdit* buddy() const { return m_buddy; }
    void setRange(std::int64_t low, std::int64_t high);
    // What an accessibility reader calls the box and its arrows ("Timeout",
    // "Timeout: one more", "Timeout: one less"); the visible texts stay.
    void setFieldName(const QString& name);

    // Asked before every step with the buddy's number and the step (+1 or -1);
    // returning false refuses the step.
    void setStepFilter(std::function<bool(std::int64_t value, int step)> filter) {
        m_filter = std::move(filter);
    }

    // One step up (+1) or down (-1), as a click on an arrow does.
    void stepBy(int step);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    void stepped(std::int64_t value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
    std::int64_t m_low = 0;
    std::int64_t m_high = 4294967295; // the largest unsigned 32-bit field
    std::function<bool(std::int64_t, int)> m_filter;
};

} // namespace quorvex::ui
