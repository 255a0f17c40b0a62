#include "pages/dialog_advanced.h"

#include "config/update_settings.h"
#include "pages/field_exchange.h"
#include "pages/spin_button.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex::ui {

namespace {

struct Row {
    const char* caption;
    const char* unit; // empty: no unit text
    const char* name;
    const char* tooltip;
    AdvancedRange range;
};

// The rows in their order. The interval bounds are captioned for what they
// hold: MaxInterval is the upper bound in hours, MaxUpdate the lower bound in
// seconds.
constexpr Row kBufferLength{
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced", "&Buffer Length"),
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced", "Hour(s)."), "bufferLength",
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced", "Length of statistics buffer."),
    BufferLengthRange};
constexpr Row kSafetyFactor{
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced", "&Safety Factor"), "", "safetyFactor",
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced",
                      "Factor with which to divide update interval for safety."),
    SafetyFactorRange};
constexpr Row kMaxInterval{
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced", "Ma&ximum Update Interval"),
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced", "Hour(s)."), "maxInterval",
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced",
                      "Maximum time to wait before re-synchronizing clock "
                      "under any circumstances."),
    MaxIntervalRange};
constexpr Row kMaxUpdate{
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced", "Mi&nimum Update Interval"),
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced", "second(s)."), "maxUpdate",
    QT_TRANSLATE_NOOP("quorvex::ui::DialogAdvanced",
                      "Minimum time to wait before re-synchronizing clock."),
    MaxUpdateRange};

QLineEdit* addRow(QGridLayout* grid, int row, const Row& info, std::uint32_t value,
                  QWidget* parent) {
    auto* caption = new QLabel(DialogAdvanced::tr(info.caption), parent);
    auto* box = new QLineEdit(QString::number(value), parent);
    box->setObjectName(QString::fromLatin1(info.name));
    box->setToolTip(DialogAdvanced::tr(info.tooltip));
    box->setToolTipDuration(10000);
    box->setMaxLength(10);
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("4294967295")) + 16);
    caption->setBuddy(box);

    auto* spin = new SpinButton(parent);
    spin->setObjectName(QString::fromLatin1(info.name) + QStringLiteral("Spin"));
    spin->setBuddy(box);
    // One up or down from whatever the box holds, within the row's range; the
    // range check itself comes with OK.
    spin->setRange(info.range.low, info.range.high);

    // The arrows stand directly beside their box.
    auto* field = new QHBoxLayout;
    field->setSpacing(0);
    field->addWidget(box);
    field->addWidget(spin);
    grid->addWidget(caption, row, 0);
    grid->addLayout(field, row, 1);
    if (*info.unit != '\0') {
        grid->addWidget(new QLabel(DialogAdvanced::tr(info.unit), parent), row, 2);
    }
    return box;
}

} // namespace

DialogAdvanced::DialogAdvanced(MessagePrompter& prompter, const AdvancedValues& values,
                               QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_values(values) {
    setObjectName(QStringLiteral("advancedSettings"));
    setWindowTitle(tr("Advanced Settings"));
    setModal(true);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(3, 1);
    m_bufferLength = addRow(grid, 0, kBufferLength, values.BufferLength, this);
    m_safetyFactor = addRow(grid, 1, kSafetyFactor, values.SafetyFactor, this);
    m_maxInterval = addRow(grid, 2, kMaxInterval, values.MaxInterval, this);
    m_maxUpdate = addRow(grid, 3, kMaxUpdate, values.MaxUpdate, this);

    auto* buttons = new QDialogButtonBox(this);
    // Enter and Escape do nothing here: the buttons' letters are the keyboard's way.
    QPushButton* ok = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));
    // No default button: Enter does nothing here.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &DialogAdvanced::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DialogAdvanced::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void DialogAdvanced::accept() {
    // The rows are taken into a copy: a refused row leaves the values the
    // dialog opened with, so that Cancel after it gives them back unchanged.
    AdvancedValues taken = m_values;
    FieldExchange exchange(this, m_prompter);
    const auto row = [&](QLineEdit* box, std::uint32_t& field, const Row& info) {
        if (exchange.unsignedField(box, field)) {
            exchange.rangeCheck(box, field, info.range.low, info.range.high);
        }
    };
    row(m_bufferLength, taken.BufferLength, kBufferLength);
    row(m_safetyFactor, taken.SafetyFactor, kSafetyFactor);
    row(m_maxInterval, taken.MaxInterval, kMaxInterval);
    row(m_maxUpdate, taken.MaxUpdate, kMaxUpdate);
    if (exchange.ok()) {
        m_values = taken;
        QDialog::accept();
    }
}

void DialogAdvanced::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace quorvex::ui
