/*
 * Builds the Update page and keeps its copy of the front's "Update" settings in m_settings. The
 * constructor lays the controls out in four group boxes and connects each control's signal to a
 * slot. initialisePage shows the front's settings and subscribes to later changes. Edits flow from
 * the controls into m_settings through takeOverControls, which hands them to the front, and flow
 * back through showSettings. The two desktop switches bypass m_settings: they write the autostart
 * entry or the settings file directly. ValidatePage checks the raw texts before anything is taken
 * over, and finalisePage hands the settings over one last time.
 */
#include "pages/dialog_update.h"

#include "app/autostart_entry.h"
#include "app/message_prompter.h"
#include "app/service_front.h"
#include "config/ini_document.h"
#include "config/settings_store.h"
#include "pages/dialog_advanced.h"
#include "pages/field_exchange.h"
#include "pages/spin_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvex::ui {

namespace {

// Tooltips on this page stay up for ten seconds, longer than Qt's default.
constexpr int kToolTipMs = 10000;

// The desktop's switches that the settings file keeps.
constexpr const char* DesktopSection = "Desktop";
// The key under DesktopSection. initialisePage reads it with a default of 1, so a file without the
// key means notifications are on; notificationsClicked writes 1 or 0.
constexpr const char* NotificationsValue = "Notifications";

// Returns the same pointer typed as W, so a control can be created, named and assigned in one
// expression. With a null tooltip the widget keeps no tooltip and its default duration.
template <typename W> W* named(W* widget, const char* name, const char* tooltip = nullptr) {
    widget->setObjectName(QString::fromLatin1(name));
    if (tooltip) {
        widget->setToolTip(QString::fromLatin1(tooltip));
        widget->setToolTipDuration(kToolTipMs);
    }
    return widget;
}

QLineEdit* numberBox(const char* name, const char* tooltip, QWidget* parent) {
    auto* box = named(new QLineEdit(parent), name, tooltip);
    // Ten characters is exactly the length of the spin's upper bound, 4294967295.
    box->setMaxLength(10);
    // The box is wide enough for seven digits plus 12 px, even though up to ten digits can be
    // typed.
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    return box;
}

SpinButton* spinFor(QLineEdit* box, const char* name, const char* tooltip, QWidget* parent) {
    auto* spin = new SpinButton(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setToolTip(QString::fromLatin1(tooltip));
    spin->setToolTipDuration(kToolTipMs);
    spin->setBuddy(box);
    // One up or down from whatever the box holds, never below 1; the page's
    // validation judges the number.
    spin->setRange(1, 4294967295);
    return spin;
}

// A number box with its arrows directly beside it.
QHBoxLayout* withSpin(QLineEdit* box, SpinButton* spin) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(box);
    row->addWidget(spin);
    return row;
}

} // namespace

// Registers the page in services.updatePage so other code can reach it; the destructor undoes
// this.
DialogUpdate::DialogUpdate(AppServices& services, QWidget* parent) : CTabPage(services, parent) {
    setObjectName(QStringLiteral("updatePage"));
    services.updatePage = this;

    // "Update": the two modes and the advanced settings.
    auto* updateGroup = new QGroupBox(QStringLiteral("Update"), this);
    m_fixedMode = named(new QRadioButton(QStringLiteral("Fixed Interval"), updateGroup),
                        "fixedIntervalMode", "Sets the time at a fixed interval.");
    m_setClockEvery =
        named(new QLabel(QStringLiteral("Set clock every"), updateGroup), "setClockEvery");
    m_fixedInterval =
        numberBox("fixedInterval", "Units of time for the fixed interval.", updateGroup);
    m_fixedIntervalSpin = spinFor(m_fixedInterval, "fixedIntervalSpin",
                                  "Units of time for the fixed interval.", updateGroup);
    m_unitList = named(new QComboBox(updateGroup), "unitList",
                       "Select the interval units, eg. 5 hours or 30 minutes, etc.");
    m_unitList->addItems(
        {QStringLiteral("Minutes"), QStringLiteral("Hours"), QStringLiteral("Days")});
    m_setClockEvery->setBuddy(m_fixedInterval);
    m_fixedIntervalSpin->setFieldName(QStringLiteral("Set clock every"));

    m_accuracyMode =
        named(new QRadioButton(QStringLiteral("Target Time Accuracy"), updateGroup), "accuracyMode",
              "Fix the clock if it drifts more than a certain amount.");
    m_accuracyCaption = named(
        new QLabel(QStringLiteral("Desired accuracy of local clock to time servers"), updateGroup),
        "accuracyCaption");
    m_desiredAccuracy = numberBox(
        "desiredAccuracy", "Update the clock if it drifts more than this amount.", updateGroup);
    m_desiredAccuracySpin =
        spinFor(m_desiredAccuracy, "desiredAccuracySpin",
                "Fix the clock if it drifts more than this amount.", updateGroup);
    m_accuracyUnit = named(new QLabel(QStringLiteral("second(s)."), updateGroup), "accuracyUnit");
    m_accuracyCaption->setBuddy(m_desiredAccuracy);
    m_desiredAccuracySpin->setFieldName(QStringLiteral("Desired accuracy in seconds"));
    m_unitList->setAccessibleName(QStringLiteral("Interval units"));

    m_advanced = named(new QPushButton(QStringLiteral("Advanced Settings"), updateGroup),
                       "advancedSettings", "Allows access to advanced settings.");
    // Keeps the button from becoming the default button when it takes focus, so Enter in a number
    // box does not open the dialog if the page sits inside one.
    m_advanced->setAutoDefault(false);

    // Each mode's row sits indented under its radio button, its caption
    // directly beside its field.
    const auto indented = [](QWidget* caption, QLayout* field, QWidget* after) {
        auto* row = new QHBoxLayout;
        // The 24 px indent sets the row visually under its radio button.
        row->addSpacing(24);
        row->addWidget(caption);
        row->addLayout(field);
        row->addWidget(after);
        row->addStretch(1);
        return row;
    };
    auto* updateLayout = new QVBoxLayout(updateGroup);
    updateLayout->addWidget(m_fixedMode);
    updateLayout->addLayout(
        indented(m_setClockEvery, withSpin(m_fixedInterval, m_fixedIntervalSpin), m_unitList));
    updateLayout->addWidget(m_accuracyMode);
    updateLayout->addLayout(indented(
        m_accuracyCaption, withSpin(m_desiredAccuracy, m_desiredAccuracySpin), m_accuracyUnit));
    auto* advancedRow = new QHBoxLayout;
    advancedRow->addStretch(1);
    advancedRow->addWidget(m_advanced);
    // The advanced button is pushed to the right by the stretch before it.
    updateLayout->addLayout(advancedRow);

    // "Max Time Correction": the correction limit.
    auto* limitGroup = new QGroupBox(QStringLiteral("Max Time Correction"), this);
    m_ignoreLarge = named(
        new QCheckBox(QStringLiteral("Ignore Corrections greater than"), limitGroup),
        "ignoreLargeCorrections", "Ignore server whose time difference is greater than this.");
    m_maxCorrection =
        numberBox("maxCorrectionSize", "Ignore server whose time difference is greater than this.",
                  limitGroup);
    m_maxCorrectionSpin = spinFor(m_maxCorrection, "maxCorrectionSizeSpin",
                                  "Ignore corrections that are greater than this, because the "
                                  "time server is probably wrong.",
                                  limitGroup);
    m_maxCorrectionUnit =
        named(new QLabel(QStringLiteral("second(s)."), limitGroup), "maxCorrectionUnit");
    m_maxCorrectionSpin->setFieldName(QStringLiteral("Largest correction in seconds"));
    auto* limitRow = new QHBoxLayout(limitGroup);
    limitRow->addWidget(m_ignoreLarge);
    limitRow->addLayout(withSpin(m_maxCorrection, m_maxCorrectionSpin));
    limitRow->addWidget(m_maxCorrectionUnit);
    limitRow->addStretch(1);

    // The group without a caption: start-up and the immediate update.
    auto* nowGroup = new QGroupBox(this);
    m_syncOnStartup = named(new QCheckBox(QStringLiteral("Synchronize on Startup"), nowGroup),
                            "synchronizeOnStartup", "Synchronize the clock on starting Quorvex.");
    m_updateNow = named(new QPushButton(QStringLiteral("Update PC Clock Now"), nowGroup),
                        "updateNow", "Synchronize the clock immediately.");
    m_updateNow->setAutoDefault(false);
    auto* nowRow = new QHBoxLayout(nowGroup);
    nowRow->addWidget(m_syncOnStartup);
    nowRow->addStretch(1);
    nowRow->addWidget(m_updateNow);

    // The desktop's switches; they take effect when clicked.
    auto* desktopGroup = new QGroupBox(QStringLiteral("Desktop"), this);
    m_startAtLogin =
        named(new QCheckBox(QStringLiteral("Start at Login"), desktopGroup), "startAtLoginCheck",
              "Start Quorvex in the notification area when you log in.");
    m_notifications = named(new QCheckBox(QStringLiteral("Show Notifications"), desktopGroup),
                            "notificationsCheck",
                            "Tell on the desktop when updates start failing, work again, or "
                            "refuse a large correction.");
    auto* desktopRow = new QHBoxLayout(desktopGroup);
    desktopRow->addWidget(m_startAtLogin);
    desktopRow->addSpacing(16);
    desktopRow->addWidget(m_notifications);
    desktopRow->addStretch(1);

    // The four groups stack in order, and the final stretch takes any extra height below them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(updateGroup);
    layout->addWidget(limitGroup);
    layout->addWidget(nowGroup);
    layout->addWidget(desktopGroup);
    layout->addStretch(1);

    // clicked fires only on user activation, not on setChecked. Because of that, showFields and
    // the mode helpers can set these controls without re-entering the slots.
    connect(m_fixedMode, &QRadioButton::clicked, this, &DialogUpdate::fixedModeClicked);
    connect(m_accuracyMode, &QRadioButton::clicked, this, &DialogUpdate::accuracyModeClicked);
    connect(m_ignoreLarge, &QCheckBox::clicked, this, &DialogUpdate::limitClicked);
    // Unlike clicked, currentIndexChanged also fires on programmatic changes, which is why
    // showFields blocks this combo box while filling it.
    connect(m_unitList, &QComboBox::currentIndexChanged, this, &DialogUpdate::unitChanged);
    connect(m_advanced, &QPushButton::clicked, this, &DialogUpdate::advancedSettingsClicked);
    connect(m_updateNow, &QPushButton::clicked, this, &DialogUpdate::updateNowClicked);
    connect(m_startAtLogin, &QCheckBox::clicked, this, &DialogUpdate::startAtLoginClicked);
    connect(m_notifications, &QCheckBox::clicked, this, &DialogUpdate::notificationsClicked);
}

DialogUpdate::~DialogUpdate() {
    // The pointer is cleared only if it still names this page, so a page registered later is not
    // unhooked.
    if (services().updatePage == this) {
        services().updatePage = nullptr;
    }
}

void DialogUpdate::initialisePage() {
    showSettings(front().updateSettings());
    // Another editor (or the service's own check) changed them.
    connect(&front(), &ServiceFront::updateSettingsChanged, this, &DialogUpdate::settingsChanged,
            Qt::UniqueConnection);

    const IniDocument stored = services().settings.read();
    // Any non-zero stored value counts as on.
    services().notificationsEnabled = stored.readInt(DesktopSection, NotificationsValue, 1) != 0;
    m_notifications->setChecked(services().notificationsEnabled);
    // Without an autostart entry the box is disabled and stays unchecked, because the && below
    // short-circuits before exists().
    m_startAtLogin->setEnabled(services().autostart != nullptr);
    m_startAtLogin->setChecked(services().autostart && services().autostart->exists());
}

void DialogUpdate::showSettings(const UpdateSettings& settings) {
    // m_settings must be replaced first, because enableLimitField, the mode helpers and showFields
    // all read from it.
    m_settings = settings;
    enableLimitField();
    if (m_settings.ConstUpdate) {
        applyFixedMode();
    } else {
        applyAccuracyMode();
    }
    showFields();
}

void DialogUpdate::settingsChanged() {
    const UpdateSettings settings = front().updateSettings();
    // The page's own edit coming back changes nothing on the page.
    if (settings == m_settings) {
        return;
    }
    showSettings(settings);
}

void DialogUpdate::startAtLoginClicked() {
    const AutostartEntry* entry = services().autostart;
    if (!entry) {
        return;
    }
    const bool wanted = m_startAtLogin->isChecked();
    const auto failure = wanted ? entry->enable() : entry->disable();
    // failure holds an error text. The message names the entry's path and that text, worded for
    // writing or for removing.
    if (failure) {
        services().prompter.inform(this, QStringLiteral("Start at Login"),
                                   (wanted ? QStringLiteral("Could not write %1: %2")
                                           : QStringLiteral("Could not remove %1: %2"))
                                       .arg(entry->path(), *failure));
    }
    // The entry itself is the switch: show what is there now.
    m_startAtLogin->setChecked(entry->exists());
}

void DialogUpdate::notificationsClicked() {
    const bool enabled = m_notifications->isChecked();
    // The running flag changes before the save is attempted, so a failed write still changes
    // behaviour for this session while the file keeps its old value.
    services().notificationsEnabled = enabled;
    const auto failure = services().settings.write([enabled](IniDocument& document) {
        document.writeInt(DesktopSection, NotificationsValue, enabled ? 1 : 0);
    });
    if (failure) {
        // The error text is substituted into a printf-style %s.
        front().reportSaveError("Could not save settings: %s", *failure);
    }
}

void DialogUpdate::finalisePage() {
    setQuietValidation(true);
    // A valid page has just taken its controls over; taking them over again
    // would only repeat a refused number's message.
    if (!IsPageValid()) {
        return;
    }
    // Unlike the slots, which use the one-argument form, this call passes true as the second
    // argument.
    front().setUpdateSettings(m_settings, true);
}

int DialogUpdate::ValidatePage() {
    // The texts are judged as typed, before any conversion, together with whether the limit is in
    // force.
    const UpdatePageTexts texts{m_ignoreLarge->isChecked(), m_maxCorrection->text().toStdString(),
                                m_fixedInterval->text().toStdString(),
                                m_desiredAccuracy->text().toStdString()};
    if (const auto failure = validateUpdatePage(texts)) {
        QLineEdit* field = m_desiredAccuracy;
        // Any field id other than the maximum correction or the fixed interval is reported against
        // the desired accuracy box. For example, a refused interval text yields
        // FixedIntervalFieldId, so it is reported on m_fixedInterval and that id is returned.
        if (failure->field == MaxCorrectionFieldId) {
            field = m_maxCorrection;
        } else if (failure->field == FixedIntervalFieldId) {
            field = m_fixedInterval;
        }
        reportInvalidField(field, QString::fromStdString(failure->title),
                           QString::fromStdString(failure->message));
        return failure->field;
    }
    // Controls are taken over only once all three texts pass; 0 then signals a valid page.
    takeOverControls();
    return 0;
}

void DialogUpdate::takeOverControls() {
    FieldExchange exchange(this, services().prompter);
    // A stored unit that is none of the list's items keeps its text.
    if (m_unitList->currentIndex() >= 0) {
        m_settings.TimeValueName = m_unitList->currentText().toStdString();
        // The derived unit is recomputed immediately after the name changes so the two stay in
        // step.
        m_settings.updateUnitSeconds();
    }
    // The check box is copied before the numbers, so limitClicked's following enableLimitField
    // sees the new value.
    m_settings.IgnoreLargeCorrections = m_ignoreLarge->isChecked() ? 1 : 0;
    exchange.unsignedField(m_desiredAccuracy, m_settings.DesiredAccuracy);
    exchange.unsignedField(m_fixedInterval, m_settings.FixedInterval);
    exchange.unsignedField(m_maxCorrection, m_settings.MaxCorrectionSize);
    // The start-up flag is taken only when all three numbers were accepted; the settings are still
    // handed over below either way.
    if (exchange.ok()) {
        m_settings.SynchronizeOnStartup = m_syncOnStartup->isChecked() ? 1 : 0;
    }
    // The limit and the interval take effect at once.
    front().setUpdateSettings(m_settings);
}

void DialogUpdate::showFields() {
    // Without the blocker, setting the index would call unitChanged. That would run
    // takeOverControls while the text boxes still hold the previous values and send them back to
    // the front.
    const QSignalBlocker blocker(m_unitList);
    // findText returns -1 for a name not in the list, for example "Weeks", which leaves the combo
    // box with no selection.
    m_unitList->setCurrentIndex(
        m_unitList->findText(QString::fromStdString(m_settings.TimeValueName)));
    m_ignoreLarge->setChecked(m_settings.IgnoreLargeCorrections != 0);
    m_desiredAccuracy->setText(QString::number(m_settings.DesiredAccuracy));
    m_fixedInterval->setText(QString::number(m_settings.FixedInterval));
    m_maxCorrection->setText(QString::number(m_settings.MaxCorrectionSize));
    m_syncOnStartup->setChecked(m_settings.SynchronizeOnStartup != 0);
}

// Only the controls' states and ConstUpdate change here; the caller decides whether to hand the
// settings to the front.
void DialogUpdate::applyFixedMode() {
    m_setClockEvery->setEnabled(true);
    m_unitList->setEnabled(true);
    m_fixedInterval->setEnabled(true);
    m_desiredAccuracy->setEnabled(false);
    m_accuracyUnit->setEnabled(false);
    m_accuracyCaption->setEnabled(false);
    m_fixedMode->setChecked(true);
    m_accuracyMode->setChecked(false);
    m_settings.ConstUpdate = true;
}

void DialogUpdate::applyAccuracyMode() {
    m_setClockEvery->setEnabled(false);
    m_unitList->setEnabled(false);
    m_fixedInterval->setEnabled(false);
    m_desiredAccuracy->setEnabled(true);
    m_accuracyUnit->setEnabled(true);
    m_accuracyCaption->setEnabled(true);
    m_accuracyMode->setChecked(true);
    m_fixedMode->setChecked(false);
    m_settings.ConstUpdate = false;
}

// This reads m_settings rather than the check box, so a click must be taken over before the
// field's enabled state follows it.
void DialogUpdate::enableLimitField() {
    const bool on = m_settings.IgnoreLargeCorrections != 0;
    m_maxCorrection->setEnabled(on);
    m_maxCorrectionUnit->setEnabled(on);
}

void DialogUpdate::fixedModeClicked() {
    // Only the mode change is handed over; text typed into the boxes stays unvalidated until a
    // later takeover.
    applyFixedMode();
    front().setUpdateSettings(m_settings);
}

void DialogUpdate::accuracyModeClicked() {
    applyAccuracyMode();
    front().setUpdateSettings(m_settings);
}

void DialogUpdate::limitClicked() {
    // The order matters: takeOverControls sets IgnoreLargeCorrections, and enableLimitField then
    // reads it.
    takeOverControls();
    enableLimitField();
}

void DialogUpdate::unitChanged() {
    takeOverControls();
}

void DialogUpdate::advancedSettingsClicked() {
    // The dialog starts from the page's four advanced values and runs modally.
    DialogAdvanced dialog(services().prompter,
                          {m_settings.BufferLength, m_settings.SafetyFactor, m_settings.MaxInterval,
                           m_settings.MaxUpdate},
                          this);
    dialog.exec();
    // After Cancel these are the values the dialog was given.
    const AdvancedValues& values = dialog.values();
    m_settings.BufferLength = values.BufferLength;
    m_settings.SafetyFactor = values.SafetyFactor;
    m_settings.MaxInterval = values.MaxInterval;
    m_settings.MaxUpdate = values.MaxUpdate;
    // The values are handed over even after Cancel, in which case they are the same values as
    // before.
    front().setUpdateSettings(m_settings);
}

void DialogUpdate::updateNowClicked() {
    // A second request while an update is running is refused with a message instead of being
    // started.
    if (front().updating()) {
        services().prompter.inform(this, QStringLiteral("In message update"),
                                   QStringLiteral("Currently updating already."));
        return;
    }
    front().updateNow();
}

} // namespace quorvex::ui
