/*
 * Two arrow buttons stacked in a zero-margin vertical layout step an integer held as text in a
 * buddy QLineEdit. Arrow clicks (auto-repeated while held) and the Up and Down keys, caught by an
 * event filter on the buddy, all go through stepBy. stepBy reads the box, asks the optional step
 * filter, checks the range, writes the new number and emits stepped. Until setBuddy is called,
 * stepBy does nothing.
 */
#include "pages/spin_button.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvex::ui {

namespace {
// The arrows never take the focus, so a click leaves the keyboard in the buddy box. A held arrow
// repeats clicked, and each repeat is one step.
QToolButton* makeArrow(QWidget* parent, Qt::ArrowType arrow) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(16);
    return button;
}
} // namespace

SpinButton::SpinButton(QWidget* parent)
    : QWidget(parent), m_up(makeArrow(this, Qt::UpArrow)), m_down(makeArrow(this, Qt::DownArrow)) {
    m_up->setObjectName(QStringLiteral("upArrow"));
    m_down->setObjectName(QStringLiteral("downArrow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void SpinButton::setBuddy(QLineEdit* buddy) {
    // The previous buddy loses the filter, so a replaced box no longer steps or greys out this
    // control.
    if (m_buddy) {
        m_buddy->removeEventFilter(this);
    }
    m_buddy = buddy;
    if (m_buddy) {
        m_buddy->installEventFilter(this);
        // The buddy and the arrows read as one control.
        setFixedHeight(std::max(m_buddy->sizeHint().height(), 20));
        // Only the starting state; later changes arrive as EnabledChange in eventFilter.
        setEnabled(m_buddy->isEnabled());
    }
}

void SpinButton::setFieldName(const QString& name) {
    if (m_buddy) {
        m_buddy->setAccessibleName(name);
    }
    setAccessibleName(tr("%1: arrows").arg(name));
    m_up->setAccessibleName(tr("%1: one more").arg(name));
    m_down->setAccessibleName(tr("%1: one less").arg(name));
}

void SpinButton::setRange(std::int64_t low, std::int64_t high) {
    // Reversed bounds are accepted: setRange(10, 1) gives 1 to 10.
    m_low = std::min(low, high);
    m_high = std::max(low, high);
}

void SpinButton::stepBy(int step) {
    if (!m_buddy || step == 0 || !m_buddy->isEnabled()) {
        return;
    }
    // A box that holds no number steps from the low end, as the arrows of a
    // number box do.
    bool converted = false;
    std::int64_t value = m_buddy->text().trimmed().toLongLong(&converted, 10);
    if (!converted) {
        value = m_low;
    }
    // The filter sees the value actually stepped from, including m_low when the box held no
    // number.
    if (m_filter && !m_filter(value, step)) {
        return;
    }
    const std::int64_t next = value + step;
    // Only the end the step heads towards is checked, so an out-of-range value can move back. With
    // range 0 to 100 and 150 typed, down gives 149 while up to 151 is refused.
    if ((step < 0 && next < m_low) || (step > 0 && next > m_high)) {
        return;
    }
    // The box is rewritten as a plain decimal, so spaces typed around the number disappear.
    m_buddy->setText(QString::number(next));
    emit stepped(next);
}

bool SpinButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buddy && event->type() == QEvent::EnabledChange) {
        // Greyed out with its box: arrows that still worked would change a
        // value the user cannot edit.
        setEnabled(m_buddy->isEnabled());
    }
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up) {
            stepBy(+1);
            // Returning true consumes the key, so the line edit does not also act on it.
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            stepBy(-1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvex::ui
