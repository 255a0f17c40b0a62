#pragma once
// A pair of arrow buttons that steps the number in a buddy edit box, for boxes
// that must also accept typing freely. The up arrow adds one, the down arrow
// subtracts one, within a range (0 to 100 unless told otherwise); the Up and
// Down keys in the buddy box step it too. An owner may refuse a step, for
// instance to keep a count from going below one.

#include <QWidget>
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
    void setRange(int low, int high);

    // Asked before every step with the buddy's number and the step (+1 or -1);
    // returning false refuses the step.
    void setStepFilter(std::function<bool(int value, int step)> filter) {
        m_filter = std::move(filter);
    }

    // One step up (+1) or down (-1), as a click on an arrow does.
    void stepBy(int step);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    void stepped(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_low = 0;
    int m_high = 100;
    std::function<bool(int, int)> m_filter;
};

} // namespace quorvex::ui
