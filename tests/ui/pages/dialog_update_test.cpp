/*
 * Tests the Update page. It loads update settings from the INI store, and its mode radio buttons
 * switch which rows are enabled. The chosen unit and interval become the drift statistics'
 * UpdateSpan and the service's next update time. Its limit checkbox publishes
 * context->correctionLimit. Validation runs field by field, and values are saved at finalisePage.
 * The file also covers the spin arrows, the Advanced Settings dialog, the log message for a
 * malformed stored limit, and the autostart and notification switches. store() must run before
 * open(), because open() builds the page and loads the store. h.front->start() then starts the
 * service with what the page published.
 */
#include "app/autostart_entry.h"
#include "config/settings_store.h"
#include "eventlog/event_log.h"
#include "pages/dialog_advanced.h"
#include "pages/dialog_update.h"
#include "pages/spin_button.h"
#include "ui/pages/page_test_support.h"
#include "ui/pages/server_fixtures.h"
#include "ui/support/ui_test_harness.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace quorvex::ui::testing {
namespace {

class DialogUpdateTest : public ::testing::Test {
protected:
    // Writes stored values before the page loads them.
    void store(const std::function<void(IniDocument&)>& batch) {
        // write returns an error only on failure, so an empty optional means the batch was stored.
        ASSERT_FALSE(h.settings->write(batch).has_value());
    }
    void open() {
        page = std::make_unique<DialogUpdate>(*h.services);
        page->initialisePage();
    }
    // UpdateSpan is in seconds. For example, 4 hours gives 14400.
    std::uint32_t updateSpan() const { return h.context->driftStatistics.figures().UpdateSpan; }
    template <typename W> W* get(const char* name) { return control<W>(page.get(), name); }
    void clickSpin(const char* spin, const char* arrow) {
        // The arrows are child buttons of the SpinButton, found by object name. A missing one
        // fails the test before any click.
        auto* button =
            get<SpinButton>(spin)->findChild<QAbstractButton*>(QString::fromLatin1(arrow));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    UiTestHarness h;
    std::unique_ptr<DialogUpdate> page;
};

TEST_F(DialogUpdateTest, FreshStoreShowsDefaultsAndSavesAllElevenValuesAtExit) {
    open();
    // Opening the page registers it in the services as updatePage.
    EXPECT_EQ(h.services->updatePage, page.get());
    EXPECT_TRUE(get<QRadioButton>("fixedIntervalMode")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("accuracyMode")->isChecked());
    EXPECT_EQ(textOf(page.get(), "fixedInterval"), "4");
    EXPECT_EQ(get<QComboBox>("unitList")->currentText(), "Hours");
    EXPECT_EQ(textOf(page.get(), "desiredAccuracy"), "30");
    EXPECT_TRUE(get<QCheckBox>("ignoreLargeCorrections")->isChecked());
    EXPECT_EQ(textOf(page.get(), "maxCorrectionSize"), "500");
    EXPECT_TRUE(get<QCheckBox>("synchronizeOnStartup")->isChecked());
    EXPECT_EQ(page->settings().SafetyFactor, 2u);
    EXPECT_EQ(page->settings().MaxUpdate, 60u);
    EXPECT_EQ(page->settings().MaxInterval, 4u);
    // The default fixed interval of 4 hours, times 3600 s, gives 14400.
    EXPECT_EQ(updateSpan(), 14400u);
    EXPECT_EQ(h.context->correctionLimit.load(), 500u);
    // Synchronise on start-up: the service updates at once, and the next
    // update comes one interval after its start.
    EXPECT_EQ(h.updatesStarted(), 0);
    // With SynchronizeOnStartup on, start() begins an update at once, where before it there was
    // none.
    h.front->start();
    EXPECT_EQ(h.updatesStarted(), 1);
    EXPECT_EQ(h.front->nextUpdateUtc(), 1796576709 + 14400); // 2026-12-06 17:05:09 UTC + 4 h
    // Fixed mode: the accuracy row is off, the interval row on.
    EXPECT_FALSE(get<QLineEdit>("desiredAccuracy")->isEnabled());
    EXPECT_FALSE(get<QLabel>("accuracyCaption")->isEnabled());
    EXPECT_TRUE(get<QComboBox>("unitList")->isEnabled());

    page->finalisePage();
    const IniDocument saved = h.settings->read();
    // Every key is written at exit, even when all of them still hold defaults.
    for (const char* name :
         {"DesiredAccuracy", "FixedInterval", "MaxCorrectionSize", "TimeValueName", "BufferLength",
          "MaxUpdate", "MaxInterval", "SafetyFactor", "IgnoreLargeCorrections", "ConstUpdate",
          "SynchronizeOnStartup"}) {
        EXPECT_TRUE(saved.hasValue("Update", name)) << name;
    }
    EXPECT_EQ(saved.readString("Update", "TimeValueName", ""), "Hours");
    EXPECT_EQ(saved.readInt("Update", "ConstUpdate", -1), 1);
    EXPECT_EQ(saved.readInt("Update", "MaxCorrectionSize", -1), 500);
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(DialogUpdateTest, StoredSettingsDriveModeUnitAndInterval) {
    store([](IniDocument& d) {
        d.writeString("Update", "TimeValueName", "Days");
        d.writeInt("Update", "FixedInterval", 2);
        d.writeInt("Update", "SynchronizeOnStartup", 0);
        d.writeInt("Update", "IgnoreLargeCorrections", 0);
    });
    open();
    // 2 days of 86400 s gives 172800.
    EXPECT_EQ(updateSpan(), 172800u);
    h.front->start();
    EXPECT_EQ(h.updatesStarted(), 0);
    // An unticked limit is published as 0, and its field and unit are greyed out.
    EXPECT_EQ(h.context->correctionLimit.load(), 0u);
    EXPECT_FALSE(get<QLineEdit>("maxCorrectionSize")->isEnabled());
    EXPECT_FALSE(get<QLabel>("maxCorrectionUnit")->isEnabled());

    // Changing the unit takes the controls over at once.
    get<QComboBox>("unitList")->setCurrentText("Minutes");
    EXPECT_EQ(page->settings().unitSeconds, 60u);
    // The same 2 now counts in minutes: 2 × 60 = 120.
    EXPECT_EQ(updateSpan(), 120u);
}

TEST_F(DialogUpdateTest, ChangingHoursToDaysWithTwoGives172800) {
    open();
    setText(page.get(), "fixedInterval", "2");
    get<QComboBox>("unitList")->setCurrentText("Days");
    EXPECT_EQ(page->settings().TimeValueName, "Days");
    EXPECT_EQ(updateSpan(), 172800u);
}

TEST_F(DialogUpdateTest, AccuracyModeIsLoadedAndTheRadioButtonsSwitchTheRows) {
    store([](IniDocument& d) { d.writeInt("Update", "ConstUpdate", 0); });
    open();
    EXPECT_TRUE(get<QRadioButton>("accuracyMode")->isChecked());
    EXPECT_FALSE(page->settings().ConstUpdate);
    EXPECT_FALSE(get<QLineEdit>("fixedInterval")->isEnabled());
    EXPECT_FALSE(get<QLabel>("setClockEvery")->isEnabled());
    EXPECT_TRUE(get<QLineEdit>("desiredAccuracy")->isEnabled());
    EXPECT_TRUE(get<QLabel>("accuracyUnit")->isEnabled());
    EXPECT_EQ(updateSpan(), 900u); // still learning

    // Clicking fixed mode sets ConstUpdate at once, and the accuracy row is disabled again.
    get<QRadioButton>("fixedIntervalMode")->click();
    EXPECT_TRUE(page->settings().ConstUpdate);
    EXPECT_FALSE(get<QRadioButton>("accuracyMode")->isChecked());
    EXPECT_TRUE(get<QLineEdit>("fixedInterval")->isEnabled());
    EXPECT_FALSE(get<QLineEdit>("desiredAccuracy")->isEnabled());

    page->finalisePage();
    // The mode switch is saved as ConstUpdate 1.
    EXPECT_EQ(h.settings->read().readInt("Update", "ConstUpdate", -1), 1);
}

TEST_F(DialogUpdateTest, LimitCheckBoxEnablesItsFieldAndPublishesTheLimit) {
    open();
    auto* limit = get<QCheckBox>("ignoreLargeCorrections");
    setText(page.get(), "maxCorrectionSize", "120");
    // The box starts ticked. The first click clears it and publishes 0; the second publishes the
    // 120 typed in the field.
    limit->click();
    EXPECT_FALSE(get<QLineEdit>("maxCorrectionSize")->isEnabled());
    EXPECT_FALSE(get<QLabel>("maxCorrectionUnit")->isEnabled());
    EXPECT_EQ(h.context->correctionLimit.load(), 0u);
    // The size stays in the settings while the limit is off, and is saved.
    EXPECT_EQ(page->settings().MaxCorrectionSize, 120u);

    limit->click();
    EXPECT_TRUE(get<QLineEdit>("maxCorrectionSize")->isEnabled());
    EXPECT_TRUE(get<QLabel>("maxCorrectionUnit")->isEnabled());
    EXPECT_EQ(h.context->correctionLimit.load(), 120u);

    // Saved unticked, the typed size is kept in the file anyway.
    limit->click();
    page->finalisePage();
    EXPECT_EQ(h.settings->read().readInt("Update", "MaxCorrectionSize", -1), 120);
    EXPECT_EQ(h.settings->read().readInt("Update", "IgnoreLargeCorrections", -1), 0);
}

TEST_F(DialogUpdateTest, ValidationChecksLimitThenIntervalThenAccuracy) {
    open();
    setText(page.get(), "maxCorrectionSize", "86401");
    setText(page.get(), "fixedInterval", "0");
    setText(page.get(), "desiredAccuracy", "abc"); // not a number: counts as 0

    // CanLeavePage runs the same validation and prompts, which is the first of the five records
    // below.
    EXPECT_FALSE(page->CanLeavePage());
    // The limit is checked first. 86401 is refused while 86400 passes, so the upper bound is
    // 86400. A negative size is refused the same way.
    EXPECT_EQ(page->ValidatePage(), 1015);
    setText(page.get(), "maxCorrectionSize", "-5");
    EXPECT_EQ(page->ValidatePage(), 1015);
    setText(page.get(), "maxCorrectionSize", "86400");
    // With a valid limit, the zero interval is the first failing field. It is checked even though
    // the page is in fixed mode.
    EXPECT_EQ(page->ValidatePage(), 1023);
    setText(page.get(), "fixedInterval", "7");
    // Checked in fixed mode too, although the field is disabled there.
    EXPECT_EQ(page->ValidatePage(), 1025);
    setText(page.get(), "desiredAccuracy", "15");
    EXPECT_EQ(page->ValidatePage(), 0);

    const auto& r = h.prompter.records();
    // Five prompts: three for the limit (CanLeavePage and two ValidatePage calls), one for the
    // interval and one for accuracy. The passing call adds none.
    ASSERT_EQ(r.size(), 5u);
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].text, "Please enter an integer value greater than 0.");
    }
    EXPECT_EQ(r[0].title, "Bad value for maximum correction size.");
    EXPECT_EQ(r[2].title, "Bad value for maximum correction size.");
    EXPECT_EQ(r[3].title, "Bad value for clock update frequency.");
    EXPECT_EQ(r[4].title, "Bad value for desired accuracy.");
    // The passing validation took the fields over.
    EXPECT_EQ(page->settings().FixedInterval, 7u);
    EXPECT_EQ(page->settings().DesiredAccuracy, 15u);
    EXPECT_EQ(page->settings().MaxCorrectionSize, 86400u);
}

TEST_F(DialogUpdateTest, UncheckedLimitLetsAnySizePass) {
    open();
    // Unticked, the limit's size is not checked at all. 0 and 100000 both pass without a prompt.
    get<QCheckBox>("ignoreLargeCorrections")->click();
    for (const char* size : {"0", "100000"}) {
        setText(page.get(), "maxCorrectionSize", size);
        EXPECT_EQ(page->ValidatePage(), 0) << size;
    }
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(DialogUpdateTest, AFailedSaveIsReportedInTheStatusMessage) {
    open();
    // A folder where the settings file should be: the file cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(h.settingsPath()));
    page->finalisePage();
    EXPECT_TRUE(QString::fromStdString(h.context->statusText.text())
                    .startsWith("Could not save settings: "))
        << h.context->statusText.text();
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(DialogUpdateTest, QuietValidationAtExitShowsNothingAndSavesNothing) {
    open();
    // The first finalise stores the defaults. The second, failing one must leave DesiredAccuracy
    // at its stored 30.
    page->finalisePage(); // stores the defaults
    setText(page.get(), "fixedInterval", "0");
    setText(page.get(), "desiredAccuracy", "99");
    page->finalisePage();
    EXPECT_TRUE(h.prompter.records().empty());
    EXPECT_EQ(h.settings->read().readInt("Update", "DesiredAccuracy", -1), 30);
}

TEST_F(DialogUpdateTest, NegativeIntervalPassesValidationButIsRefusedByTheExchange) {
    open();
    page->finalisePage();
    setText(page.get(), "fixedInterval", "-3");
    setText(page.get(), "desiredAccuracy", "45");
    setText(page.get(), "maxCorrectionSize", "77");
    get<QCheckBox>("synchronizeOnStartup")->setChecked(false);
    {
        const QSignalBlocker quiet(get<QComboBox>("unitList"));
        get<QComboBox>("unitList")->setCurrentText("Minutes");
    }

    // ValidatePage returns 0 for -3, yet the exchange prompts and stops at that field.
    EXPECT_EQ(page->ValidatePage(), 0);
    ASSERT_EQ(h.prompter.records().size(), 1u);
    EXPECT_EQ(h.prompter.records()[0].text, "Please enter a positive integer.");
    // Taken over before the refused field ...
    EXPECT_EQ(page->settings().TimeValueName, "Minutes");
    EXPECT_EQ(page->settings().DesiredAccuracy, 45u);
    // ... while it and those after it keep their values.
    EXPECT_EQ(page->settings().FixedInterval, 4u);
    EXPECT_EQ(page->settings().MaxCorrectionSize, 500u);
    EXPECT_EQ(page->settings().SynchronizeOnStartup, 1u);
    // 4 minutes is 4 × 60 = 240, from the kept interval and the newly taken unit.
    EXPECT_EQ(updateSpan(), 240u); // 4 minutes, recomputed although the exchange stopped

    // Still valid at exit: saved with the kept interval, the message shown once.
    h.prompter.clear();
    // At exit the same field is refused once more. The rest is saved with the kept interval of 4.
    page->finalisePage();
    EXPECT_EQ(h.prompter.texts(), QStringList{"Please enter a positive integer."});
    EXPECT_EQ(h.settings->read().readInt("Update", "FixedInterval", -1), 4);
    EXPECT_EQ(h.settings->read().readString("Update", "TimeValueName", ""), "Minutes");
}

TEST_F(DialogUpdateTest, UpdateNowDuringARunningUpdateOnlyTellsTheUser) {
    store([](IniDocument& d) { d.writeInt("Update", "SynchronizeOnStartup", 0); });
    // A server that never answers keeps the update running.
    h.context->serverList.insertServer(makeServer("alpha", "10.0.0.1"));
    open();
    h.front->start();
    // The server never answers, so this update keeps running while the button is clicked.
    h.front->updateNow();
    ASSERT_TRUE(h.front->updating());
    get<QPushButton>("updateNow")->click();
    ASSERT_EQ(h.prompter.records().size(), 1u);
    EXPECT_EQ(h.prompter.records()[0].title, "In message update");
    EXPECT_EQ(h.prompter.records()[0].text, "Currently updating already.");
    // Still the one update: the click while updating only shows the message.
    EXPECT_EQ(h.updatesStarted(), 1);

    // Once the service is stopped, the click starts a second update and marks it as manual.
    h.front->service().stop();
    get<QPushButton>("updateNow")->click();
    EXPECT_EQ(h.prompter.records().size(), 1u);
    EXPECT_EQ(h.updatesStarted(), 2);
    EXPECT_TRUE(h.context->manualUpdate.load());
}

TEST_F(DialogUpdateTest, TheServiceSchedulesTheNextUpdateOneIntervalFromItsStart) {
    store([](IniDocument& d) {
        d.writeString("Update", "TimeValueName", "Minutes");
        d.writeInt("Update", "FixedInterval", 15);
        d.writeInt("Update", "SynchronizeOnStartup", 0);
    });
    open();
    EXPECT_EQ(updateSpan(), 900u);
    // No next update is scheduled before start().
    EXPECT_FALSE(h.front->nextUpdateUtc().has_value());
    h.front->start();
    EXPECT_EQ(h.front->nextUpdateUtc(), 1796576709 + 900);
    // A new interval takes effect from now.
    h.clock.advance(std::chrono::seconds{100});
    get<QComboBox>("unitList")->setCurrentText("Hours");
    // Changing the unit reschedules from the current time: 100 s later plus 15 hours of 3600 s.
    EXPECT_EQ(h.front->nextUpdateUtc(), 1796576709 + 100 + 15 * 3600);
    EXPECT_EQ(h.updatesStarted(), 0);
}

TEST_F(DialogUpdateTest, AHiddenWindowLooksOnlyForANewStatusMessage) {
    store([](IniDocument& d) { d.writeInt("Update", "SynchronizeOnStartup", 0); });
    open();
    h.front->start();
    // The service keeps its own timers: no tick has work of its own.
    EXPECT_FALSE(h.front->timeUntilDuty().has_value());
    h.front->showStatus("Help file not found");
    EXPECT_EQ(h.front->timeUntilDuty(), std::chrono::milliseconds{0});
    h.front->tick();
    EXPECT_FALSE(h.front->timeUntilDuty().has_value());
    EXPECT_EQ(h.updatesStarted(), 0);
}

TEST_F(DialogUpdateTest, SpinsStepByOneFromWhateverTheFieldHoldsAndNeverBelowOne) {
    open();
    // The default limit of 500 s: one step either way, not a jump to 100.
    clickSpin("maxCorrectionSizeSpin", "downArrow");
    EXPECT_EQ(textOf(page.get(), "maxCorrectionSize"), "499");
    clickSpin("maxCorrectionSizeSpin", "upArrow");
    clickSpin("maxCorrectionSizeSpin", "upArrow");
    EXPECT_EQ(textOf(page.get(), "maxCorrectionSize"), "501");
    // Unticking publishes 0 even though the field holds 501.
    get<QCheckBox>("ignoreLargeCorrections")->click();
    EXPECT_EQ(h.context->correctionLimit.load(), 0u);

    // Fixed interval in minutes, above 100.
    setText(page.get(), "fixedInterval", "150");
    // 150 goes to 151 in single steps.
    clickSpin("fixedIntervalSpin", "upArrow");
    EXPECT_EQ(textOf(page.get(), "fixedInterval"), "151");
    setText(page.get(), "fixedInterval", "1");
    // A field already at 1 stays at 1 on the down arrow.
    clickSpin("fixedIntervalSpin", "downArrow");
    EXPECT_EQ(textOf(page.get(), "fixedInterval"), "1");
    // Stepping does not take the field over.
    EXPECT_EQ(page->settings().FixedInterval, 4u);
}

TEST_F(DialogUpdateTest, TheArrowsOfAGreyedOutFieldDoNothingAndNothingOfThemIsSaved) {
    open();
    // Unchecked limit: its field and arrows are greyed out.
    get<QCheckBox>("ignoreLargeCorrections")->click();
    EXPECT_FALSE(get<SpinButton>("maxCorrectionSizeSpin")->isEnabled());
    // Neither a disabled spin's arrow nor the Up key in its greyed field changes the text.
    clickSpin("maxCorrectionSizeSpin", "upArrow");
    QTest::keyClick(get<QLineEdit>("maxCorrectionSize"), Qt::Key_Up);
    EXPECT_EQ(textOf(page.get(), "maxCorrectionSize"), "500");
    // Fixed mode greys out the accuracy; switching back lets its arrows work again.
    EXPECT_FALSE(get<SpinButton>("desiredAccuracySpin")->isEnabled());
    clickSpin("desiredAccuracySpin", "downArrow");
    EXPECT_EQ(textOf(page.get(), "desiredAccuracy"), "30");
    // After switching to accuracy mode, its arrows step again, 30 to 29, while the interval's spin
    // is disabled.
    get<QRadioButton>("accuracyMode")->click();
    EXPECT_FALSE(get<SpinButton>("fixedIntervalSpin")->isEnabled());
    clickSpin("desiredAccuracySpin", "downArrow");
    EXPECT_EQ(textOf(page.get(), "desiredAccuracy"), "29");

    page->finalisePage();
    const IniDocument saved = h.settings->read();
    // Saved: the disabled limit keeps 500 and the interval its 4.
    EXPECT_EQ(saved.readInt("Update", "MaxCorrectionSize", 0), 500);
    EXPECT_EQ(saved.readInt("Update", "FixedInterval", 0), 4);
}

// Runs the Advanced Settings dialog from the page; act drives it while it is open.
void runAdvanced(DialogUpdate& page, const std::function<void(DialogAdvanced&)>& act) {
    bool acted = false;
    // The zero-delay timer is queued before the dialog opens. It fires once the dialog's event
    // loop runs, finds the dialog among the page's children and drives it. If act left the dialog
    // open, it is rejected so the call can return.
    QTimer::singleShot(0, &page, [&] {
        auto* dialog = page.findChild<DialogAdvanced*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->windowTitle(), "Advanced Settings");
        act(*dialog);
        acted = true;
        if (dialog->isVisible()) {
            dialog->done(QDialog::Rejected); // never leave the test hanging
        }
    });
    page.advancedSettingsClicked();
    // act must have run before advancedSettingsClicked returned.
    EXPECT_TRUE(acted);
}

TEST_F(DialogUpdateTest, AdvancedSettingsOkTakesTheRowsOver) {
    store([](IniDocument& d) { d.writeInt("Update", "ConstUpdate", 0); });
    open();
    // 600000 ms of drift is 600 s over the 86400 s between StartTime and EndTime. The page is in
    // accuracy mode, so these figures feed the span.
    h.context->driftStatistics.setFigures({.StartTime = 1796576709 - 86400,
                                           .EndTime = 1796576709,
                                           .DriftMsecs = 600000.0,
                                           .NumberOfCorrections = 5,
                                           .UpdateSpan = 0});
    runAdvanced(*page, [](DialogAdvanced& dialog) {
        EXPECT_EQ(textOf(&dialog, "bufferLength"), "48");
        EXPECT_EQ(textOf(&dialog, "safetyFactor"), "2");
        EXPECT_EQ(textOf(&dialog, "maxInterval"), "4");
        EXPECT_EQ(textOf(&dialog, "maxUpdate"), "60");
        setText(&dialog, "safetyFactor", "3");
        // The new maxUpdate of 1500 becomes the span's lower bound.
        setText(&dialog, "maxUpdate", "1500");
        control<QPushButton>(&dialog, "ok")->click();
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(page->settings().SafetyFactor, 3u);
    EXPECT_EQ(page->settings().MaxUpdate, 1500u);
    // 30 s at 600 s per day, divided by 3: 1440 s, raised to the new lower bound.
    EXPECT_EQ(updateSpan(), 1500u);
    EXPECT_TRUE(h.prompter.records().empty());
}

TEST_F(DialogUpdateTest, AdvancedCancelAfterARefusedOkRestoresWhatTheDialogOpenedWith) {
    open();
    const UpdateSettings before = page->settings();
    runAdvanced(*page, [&](DialogAdvanced& dialog) {
        // 400 is outside the allowed 2 to 336, so OK is refused and the dialog stays open. The
        // safety factor typed beside it is dropped too.
        setText(&dialog, "bufferLength", "400");
        setText(&dialog, "safetyFactor", "3");
        control<QPushButton>(&dialog, "ok")->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(h.prompter.texts(), QStringList{"Please enter an integer between 2 and 336."});
        control<QPushButton>(&dialog, "cancel")->click();
        EXPECT_FALSE(dialog.isVisible());
    });
    // Cancel restores everything the dialog opened with, including the safety factor typed before
    // the refused OK.
    EXPECT_EQ(page->settings(), before);
    // Nor does the refused value reach the settings file at exit.
    page->finalisePage();
    EXPECT_EQ(h.settings->read().readInt("Update", "BufferLength", 0), 48);
    EXPECT_EQ(h.settings->read().readInt("Update", "SafetyFactor", 0), 2);
}

TEST_F(DialogUpdateTest, AdvancedCancelAloneChangesNothing) {
    open();
    const UpdateSettings before = page->settings();
    runAdvanced(*page, [](DialogAdvanced& dialog) {
        setText(&dialog, "bufferLength", "100");
        control<QPushButton>(&dialog, "cancel")->click();
    });
    EXPECT_EQ(page->settings(), before);
}

TEST_F(DialogUpdateTest, AMalformedLimitStaysOnAtItsDefaultAndTheLogIsToldOnce) {
    // The stored string is not a decimal whole number, so the limit stays at its default of 500
    // and stays ticked.
    store([](IniDocument& doc) { doc.writeString("Update", "MaxCorrectionSize", "0x1F4"); });
    open();
    EXPECT_EQ(h.context->correctionLimit.load(), 500u);
    EXPECT_EQ(textOf(page.get(), "maxCorrectionSize"), "500");
    // The Status page opens the log after this page has loaded.
    EXPECT_TRUE(h.eventLog->lines().empty());
    // The message reaches the log only when the front first hands out its events. The second call
    // must not repeat it.
    h.front->events();
    h.front->events();
    const std::vector<std::string> lines = h.eventLog->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("The maximum correction size \"0x1F4\" in the settings file is "
                                 "not a whole number of seconds from 1 to 86400; the limit stays "
                                 "at 500 seconds."),
              std::string::npos)
        << lines.front();
}

TEST_F(DialogUpdateTest, DesktopSwitchesWriteTheAutostartEntryAndStoreTheNotificationChoice) {
    QTemporaryDir folder;
    // A space and a per cent sign in the program's path must survive the Exec line.
    const AutostartEntry entry(folder.filePath(QStringLiteral("autostart/quorvex.desktop")),
                               QStringLiteral("/opt/my apps/quorvex%1"));
    h.services->autostart = &entry;
    open();
    auto* startAtLogin = get<QCheckBox>("startAtLoginCheck");
    auto* notifications = get<QCheckBox>("notificationsCheck");
    // No entry file exists yet, so the box starts clear. Notifications default to on.
    EXPECT_FALSE(startAtLogin->isChecked());
    EXPECT_TRUE(notifications->isChecked());
    EXPECT_TRUE(h.services->notificationsEnabled);

    startAtLogin->click();
    ASSERT_TRUE(entry.exists());
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my apps/quorvex%%1\" --minimized\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // Written in one piece: no temporary file is left beside it.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("autostart"))).entryList(QDir::Files),
              QStringList{QStringLiteral("quorvex.desktop")});

    // The notification switch is published to the services and stored at once as
    // Desktop/Notifications 0.
    notifications->click();
    EXPECT_FALSE(h.services->notificationsEnabled);
    EXPECT_EQ(h.settings->read().readInt("Desktop", "Notifications", 1), 0);

    // A new page shows what is there; unticking removes the entry.
    h.services->notificationsEnabled = true;
    open();
    EXPECT_TRUE(get<QCheckBox>("startAtLoginCheck")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("notificationsCheck")->isChecked());
    EXPECT_FALSE(h.services->notificationsEnabled);
    get<QCheckBox>("startAtLoginCheck")->click();
    EXPECT_FALSE(entry.exists());
    EXPECT_FALSE(get<QCheckBox>("startAtLoginCheck")->isChecked());

    // A folder that cannot be made: the user is told and the box stays clear.
    QFile blocker(folder.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const AutostartEntry blocked(folder.filePath(QStringLiteral("blocked/autostart/q.desktop")),
                                 QStringLiteral("/usr/bin/quorvex"));
    h.services->autostart = &blocked;
    open();
    get<QCheckBox>("startAtLoginCheck")->click();
    EXPECT_FALSE(get<QCheckBox>("startAtLoginCheck")->isChecked());
    EXPECT_EQ(h.prompter.records().size(), 1u);
}

} // namespace
} // namespace quorvex::ui::testing
