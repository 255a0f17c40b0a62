#pragma once
// The Update page: when the clock is updated (a fixed interval or a target
// accuracy), the largest correction taken without a question, synchronising
// at start-up, the "Advanced Settings" dialog, and "Update PC Clock Now". It
// edits the "Update" section of whoever keeps the time (the front): it shows
// the settings when it initialises and whenever they change there, hands
// each edit over as it is taken, and the last one when it is finalised.
//
// Object names (control ids in brackets): "fixedIntervalMode" (1021),
// "setClockEvery" (1074), "fixedInterval" (1023), "fixedIntervalSpin" (1052),
// "unitList" (1022), "accuracyMode" (1020), "accuracyCaption" (1069),
// "desiredAccuracy" (1025), "desiredAccuracySpin" (1053), "accuracyUnit"
// (1071), "advancedSettings" (1028), "ignoreLargeCorrections" (1013),
// "maxCorrectionSize" (1015), "maxCorrectionSizeSpin" (1054),
// "maxCorrectionUnit" (1079), "synchronizeOnStartup" (1090), "updateNow"
// (1019). The arrows of a spin are its children "upArrow" and "downArrow".
// Below them, the desktop's switches: "startAtLoginCheck" (the autostart
// entry exists) and "notificationsCheck" (stored as Notifications in the
// "Desktop" section).

#include "config/update_settings.h"
#include "tab_view/c_tab_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvex::ui {

class SpinButton;

class DialogUpdate : public CTabPage {
    Q_OBJECT

public:
    explicit DialogUpdate(AppServices& services, QWidget* parent = nullptr);
    ~DialogUpdate() override;

    void initialisePage() override;
    void finalisePage() override;
    int ValidatePage() override;

    // The settings as the page holds them (taken from its controls).
    const UpdateSettings& settings() const { return m_settings; }

public slots:
    void fixedModeClicked();
    void accuracyModeClicked();
    void limitClicked();
    void unitChanged();
    void advancedSettingsClicked();
    void updateNowClicked();
    // The desktop's switches, as a click runs them: each takes effect at once.
    void startAtLoginClicked();
    void notificationsClicked();

private:
    // Controls into fields, in their fixed order, stopping at a refused
    // number; then the settings are handed over (the correction limit and
    // the interval take effect).
    void takeOverControls();
    void showSettings(const UpdateSettings& settings);
    // The front's settings changed.
    void settingsChanged();
    // Fields into controls.
    void showFields();
    void applyFixedMode();
    void applyAccuracyMode();
    void enableLimitField();

    UpdateSettings m_settings;

    QRadioButton* m_fixedMode;
    QLabel* m_setClockEvery;
    QLineEdit* m_fixedInterval;
    SpinButton* m_fixedIntervalSpin;
    QComboBox* m_unitList;
    QRadioButton* m_accuracyMode;
    QLabel* m_accuracyCaption;
    QLineEdit* m_desiredAccuracy;
    SpinButton* m_desiredAccuracySpin;
    QLabel* m_accuracyUnit;
    QPushButton* m_advanced;
    QCheckBox* m_ignoreLarge;
    QLineEdit* m_maxCorrection;
    SpinButton* m_maxCorrectionSpin;
    QLabel* m_maxCorrectionUnit;
    QCheckBox* m_syncOnStartup;
    QPushButton* m_updateNow;
    QCheckBox* m_startAtLogin;
    QCheckBox* m_notifications;
};

} // namespace quorvex::ui
