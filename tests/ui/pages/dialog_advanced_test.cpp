/*
 * Checks the Advanced dialog's four number rows. Each row is refused outside its own range. OK
 * stops at the first refused row and leaves the dialog's values unchanged until every row passes.
 * The grid places a caption, a field and an optional unit in each row. Return, Enter and Escape
 * leave the dialog open, and the spin arrows step from whatever the box holds. A recording
 * prompter stands in for message boxes, so each test reads what would have been shown from its
 * records.
 */
#include "pages/dialog_advanced.h"
#include "ui/pages/page_test_support.h"
#include "ui/support/recording_prompter.h"
#include "ui/support/ui_test_harness.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace quorvex::ui::testing {
namespace {

class DialogAdvancedTest : public ::testing::Test {
protected:
    void okWith(const char* field, const QString& text) {
        setText(&dialog, field, text);
        control<QPushButton>(&dialog, "ok")->click();
    }

    // Declared before the dialog that is built from it, so it is constructed first and destroyed
    // last.
    RecordingPrompter prompter;
    DialogAdvanced dialog{prompter, AdvancedValues{}};
};

TEST_F(DialogAdvancedTest, EachRowIsCheckedAgainstItsRange) {
    struct Case {
        const char* field;
        const char* text;
        const char* message; // empty: accepted
    };
    // The cases pin each row's edges: its lowest or highest accepted value and the first value
    // outside. Text that is not a plain non-negative number, such as -2 or abc, or that is past
    // the unsigned 32-bit range, such as 4294967296, gets the positive-integer message instead of
    // the range message. So the text is parsed before its range is checked.
    const Case cases[] = {
        {"bufferLength", "1", "Please enter an integer between 2 and 336."},
        {"bufferLength", "337", "Please enter an integer between 2 and 336."},
        {"bufferLength", "336", ""},
        {"safetyFactor", "1", "Please enter an integer between 2 and 10."},
        {"safetyFactor", "10", ""},
        {"maxInterval", "0", "Please enter an integer between 1 and 4000000."},
        {"maxInterval", "4000001", "Please enter an integer between 1 and 4000000."},
        {"maxInterval", "4000000", ""},
        {"maxUpdate", "0", "Please enter an integer between 1 and 4294967295."},
        {"maxUpdate", "4294967295", ""},
        {"maxUpdate", "4294967296", "Please enter a positive integer."},
        {"safetyFactor", "-2", "Please enter a positive integer."},
        {"bufferLength", "abc", "Please enter a positive integer."},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case, so one case's refused text or closed state cannot carry
        // into the next. The shared prompter is cleared after the text is set and before OK, so
        // only the messages that OK raises are counted.
        DialogAdvanced fresh(prompter, AdvancedValues{});
        fresh.show();
        setText(&fresh, c.field, QString::fromLatin1(c.text));
        prompter.clear();
        control<QPushButton>(&fresh, "ok")->click();
        // An empty message means the value must be accepted: no prompt, the dialog's result is
        // Accepted, and the dialog is hidden.
        if (*c.message == '\0') {
            EXPECT_TRUE(prompter.records().empty()) << c.field << " " << c.text;
            EXPECT_EQ(fresh.result(), QDialog::Accepted) << c.field << " " << c.text;
            EXPECT_FALSE(fresh.isVisible());
        } else {
            // A refusal shows exactly one message and leaves the dialog open.
            EXPECT_EQ(prompter.texts(), QStringList{QString::fromLatin1(c.message)})
                << c.field << " " << c.text;
            EXPECT_TRUE(fresh.isVisible()) << c.field << " " << c.text;
        }
    }
}

TEST_F(DialogAdvancedTest, OkStopsAtTheFirstRefusedRowAndTakesNothingUntilAllPass) {
    dialog.show();
    setText(&dialog, "bufferLength", "50");
    setText(&dialog, "safetyFactor", "x");
    setText(&dialog, "maxInterval", "0");
    control<QPushButton>(&dialog, "ok")->click();
    // The safety factor is the first refused row in field order, so its message is the only one,
    // although the max interval of 0 would also be refused.
    EXPECT_EQ(prompter.texts(), QStringList{"Please enter a positive integer."});
    // Nothing is taken until every row passes.
    EXPECT_EQ(dialog.values(), AdvancedValues{});
    setText(&dialog, "safetyFactor", "3");
    setText(&dialog, "maxInterval", "5");
    control<QPushButton>(&dialog, "ok")->click();
    // 50, 3 and 5 are the texts just entered. The last value, 60, was never set by the test, so it
    // comes from the AdvancedValues{} the dialog started with.
    EXPECT_EQ(dialog.values(), (AdvancedValues{50, 3, 5, 60}));
}

TEST_F(DialogAdvancedTest, RowsAreCaptionedForTheBoundTheyHold) {
    // MaxInterval is the upper bound in hours, MaxUpdate the lower bound in seconds.
    const struct {
        const char* field;
        const char* caption;
        const char* unit; // nullptr: none
        const char* tooltip;
    } rows[] = {
        {"bufferLength", "Buffer Length", "Hour(s).", "Length of statistics buffer."},
        {"safetyFactor", "Safety Factor", nullptr,
         "Factor with which to divide update interval for safety."},
        {"maxInterval", "Maximum Update Interval", "Hour(s).",
         "Maximum time to wait before re-synchronizing clock under any circumstances."},
        {"maxUpdate", "Minimum Update Interval", "second(s).",
         "Minimum time to wait before re-synchronizing clock."},
    };
    // All four rows sit in one grid: column 0 holds the caption label, column 1 a layout
    // containing the field, and column 2 the unit label.
    auto* grid = dialog.findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    for (int row = 0; row < 4; ++row) {
        auto* field = control<QLineEdit>(&dialog, rows[row].field);
        // Column 1 holds a layout rather than a widget, so the field is searched for inside that
        // layout.
        auto* cell = grid->itemAtPosition(row, 1)->layout();
        ASSERT_NE(cell, nullptr);
        EXPECT_GE(cell->indexOf(field), 0) << rows[row].field;
        auto* caption = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(withoutMnemonic(caption->text()), rows[row].caption);
        // The caption's buddy is the field, so a Qt label's mnemonic moves focus to that field.
        EXPECT_EQ(caption->buddy(), field);
        QLayoutItem* unit = grid->itemAtPosition(row, 2);
        if (rows[row].unit) {
            ASSERT_NE(unit, nullptr) << rows[row].field;
            EXPECT_EQ(qobject_cast<QLabel*>(unit->widget())->text(), rows[row].unit);
        } else {
            // The safety factor has no unit, so its column 2 is empty rather than holding an empty
            // label.
            EXPECT_EQ(unit, nullptr) << rows[row].field;
        }
        EXPECT_EQ(field->toolTip(), rows[row].tooltip);
    }
}

TEST_F(DialogAdvancedTest, EnterAndEscapeDoNotCloseTheDialog) {
    dialog.show();
    // Each key is sent straight to the dialog. A QDialog normally closes on Escape and presses its
    // default button on Enter, so staying visible shows that all three keys are swallowed.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        EXPECT_TRUE(dialog.isVisible()) << key;
    }
    control<QPushButton>(&dialog, "cancel")->click();
    EXPECT_FALSE(dialog.isVisible());
    // Cancel hides the dialog, and the dialog keeps the values it started with.
    EXPECT_EQ(dialog.values(), AdvancedValues{});
}

TEST_F(DialogAdvancedTest, SpinsStepFromWhateverTheBoxHoldsWithinTheRowsRange) {
    // Each row's arrows belong to a separate widget whose name is the field's name with Spin
    // added, and the arrows themselves are found by object name inside it.
    auto* spin = dialog.findChild<QWidget*>("safetyFactorSpin");
    ASSERT_NE(spin, nullptr);
    auto* down = spin->findChild<QAbstractButton*>("downArrow");
    auto* up = spin->findChild<QAbstractButton*>("upArrow");
    // One step down leaves 2, the row's lowest accepted value.
    down->click();
    EXPECT_EQ(textOf(&dialog, "safetyFactor"), "2");
    setText(&dialog, "safetyFactor", "10");
    // At 10, the row's upper bound, Up changes nothing, while Down gives 9.
    up->click();
    EXPECT_EQ(textOf(&dialog, "safetyFactor"), "10");
    down->click();
    EXPECT_EQ(textOf(&dialog, "safetyFactor"), "9");

    // From whatever the box holds: back towards the range, never further out.
    setText(&dialog, "bufferLength", "400");
    auto* bufferSpin = dialog.findChild<QWidget*>("bufferLengthSpin");
    // 400 is above the 336 limit. Up would move further out, so it does nothing, while Down steps
    // toward the range to 399, even though 399 is still outside it.
    bufferSpin->findChild<QAbstractButton*>("upArrow")->click();
    EXPECT_EQ(textOf(&dialog, "bufferLength"), "400");
    bufferSpin->findChild<QAbstractButton*>("downArrow")->click();
    EXPECT_EQ(textOf(&dialog, "bufferLength"), "399");
    auto* maxUpdateSpin = dialog.findChild<QWidget*>("maxUpdateSpin");
    // 3000000000 lies inside 1 to 4294967295 but above the largest signed 32-bit integer, so
    // stepping up to 3000000001 needs the full unsigned range.
    setText(&dialog, "maxUpdate", "3000000000");
    maxUpdateSpin->findChild<QAbstractButton*>("upArrow")->click();
    EXPECT_EQ(textOf(&dialog, "maxUpdate"), "3000000001");
}

} // namespace
} // namespace quorvex::ui::testing
