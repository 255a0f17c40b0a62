/*
 * Checks the whole-number field parsers, UpdateSettings loading from and saving to an
 * IniDocument's [Update] section, and the page checks for the update and advanced settings. load
 * falls back to a default for each missing or malformed value and can return a note explaining a
 * fallback. save writes all twelve keys in a fixed order. The derived values unitSeconds,
 * correctionLimit and slewLimit follow from the stored fields. validateUpdatePage and
 * checkAdvancedRange return a failure naming a field id, a message and, for the page, a title.
 */
#include "config/field_parsing.h"
#include "config/ini_document.h"
#include "config/update_settings.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// Surrounding blanks are trimmed, but a sign, an inner space, a hex prefix, trailing letters or
// any value past 4294967295 makes the result empty.
TEST(FieldParsingTest, UnsignedFieldsTakeOnlyWholeUnsignedNumbers) {
    EXPECT_EQ(parseUnsignedField("0"), 0u);
    EXPECT_EQ(parseUnsignedField("  42\t"), 42u);
    EXPECT_EQ(parseUnsignedField("4294967295"), 4294967295u);
    for (const char* bad : {"", "   ", "-3", "+3", "4294967296", "12abc", "1 2", "0x10", "abc"}) {
        EXPECT_FALSE(parseUnsignedField(bad)) << bad;
    }
}

// At most one leading sign is taken, and it must touch the digits; the range is exactly that of a
// 32-bit signed integer.
TEST(FieldParsingTest, SignedFieldsTakeAnOptionalSign) {
    EXPECT_EQ(parseSignedField("-3"), -3);
    EXPECT_EQ(parseSignedField(" +7 "), 7);
    EXPECT_EQ(parseSignedField("-2147483648"), INT32_MIN);
    EXPECT_EQ(parseSignedField("2147483647"), INT32_MAX);
    for (const char* bad : {"", "-", "+", "+-1", "- 1", "2147483648", "1.5", "7x"}) {
        EXPECT_FALSE(parseSignedField(bad)) << bad;
    }
}

TEST(UpdateSettingsTest, FreshStoreGivesTheDefaultsAndSavesAllTwelveValues) {
    UpdateSettings settings;
    // An empty document has no [Update] section, so every field takes its default.
    settings.load(IniDocument{});
    EXPECT_TRUE(settings.ConstUpdate);
    EXPECT_EQ(settings.TimeValueName, "Hours");
    // unitSeconds follows TimeValueName: "Hours" gives 3600.
    EXPECT_EQ(settings.unitSeconds, 3600u);
    EXPECT_EQ(settings.FixedInterval, 4u);
    EXPECT_EQ(settings.DesiredAccuracy, 30u);
    EXPECT_EQ(settings.IgnoreLargeCorrections, 1u);
    EXPECT_EQ(settings.MaxCorrectionSize, 500u);
    // With IgnoreLargeCorrections at 1 the limit equals MaxCorrectionSize, here 500 seconds.
    EXPECT_EQ(settings.correctionLimit(), 500u);
    EXPECT_EQ(settings.SafetyFactor, 2u);
    EXPECT_EQ(settings.MaxUpdate, 60u);
    EXPECT_EQ(settings.MaxInterval, 4u);
    EXPECT_EQ(settings.BufferLength, 48u);
    EXPECT_EQ(settings.SynchronizeOnStartup, 1u);
    EXPECT_EQ(settings.StepThreshold, 500u);

    IniDocument doc;
    settings.save(doc);
    // save writes the keys in this fixed order, not sorted and not in member order; the expected
    // text depends on it.
    EXPECT_EQ(doc.text(), "[Update]\n"
                          "DesiredAccuracy=30\n"
                          "FixedInterval=4\n"
                          "MaxCorrectionSize=500\n"
                          "TimeValueName=Hours\n"
                          "BufferLength=48\n"
                          "MaxUpdate=60\n"
                          "MaxInterval=4\n"
                          "SafetyFactor=2\n"
                          "IgnoreLargeCorrections=1\n"
                          "ConstUpdate=1\n"
                          "SynchronizeOnStartup=1\n"
                          "StepThreshold=500\n");
}

TEST(UpdateSettingsTest, StepThresholdTakesOnlyAWholeNumberInRangeAndStaysUnderTheLimit) {
    UpdateSettings settings;
    settings.load(IniDocument::parse("[Update]\nStepThreshold=125\n"));
    EXPECT_EQ(settings.StepThreshold, 125u);
    EXPECT_EQ(settings.slewLimit(), std::chrono::milliseconds{125});
    // "50O" ends in a letter O, 600001 is one past the largest accepted value and 1.5 is not
    // whole; each falls back to 500.
    for (const char* bad : {"50O", "-1", "600001", "", "1.5"}) {
        settings.load(IniDocument::parse(std::string("[Update]\nStepThreshold=") + bad + "\n"));
        EXPECT_EQ(settings.StepThreshold, 500u) << bad;
    }
    // A slew never goes round the correction limit and its question.
    settings.load(IniDocument::parse("[Update]\nStepThreshold=600000\nMaxCorrectionSize=2\n"));
    EXPECT_EQ(settings.slewLimit(), std::chrono::milliseconds{2000});
    settings.IgnoreLargeCorrections = 0;
    // With the limit off, only StepThreshold bounds the slew.
    EXPECT_EQ(settings.slewLimit(), std::chrono::milliseconds{600000});

    IniDocument doc;
    settings.save(doc);
    UpdateSettings back;
    back.load(doc);
    // Saving and loading again must give equal settings, including a StepThreshold at the top of
    // its range.
    EXPECT_EQ(back, settings);
}

TEST(UpdateSettingsTest, RoundTripKeepsEveryValueIncludingTheFullUnsignedRange) {
    UpdateSettings settings;
    settings.TimeValueName = "Minutes";
    settings.IgnoreLargeCorrections = 0;
    settings.DesiredAccuracy = 7;
    settings.FixedInterval = 15;
    settings.MaxCorrectionSize = 86400;
    settings.BufferLength = 336;
    settings.SafetyFactor = 10;
    settings.MaxUpdate = 4294967295u; // stored as -1
    settings.MaxInterval = 4000000;
    settings.SynchronizeOnStartup = 0;
    settings.ConstUpdate = false;
    settings.updateUnitSeconds();
    IniDocument doc;
    settings.save(doc);
    // The largest unsigned value reads back as a signed -1, and load must turn it back into
    // 4294967295.
    EXPECT_EQ(doc.readInt("Update", "MaxUpdate", 0), -1);

    UpdateSettings back;
    back.load(IniDocument::parse(doc.text()));
    EXPECT_EQ(back, settings);
    // "Minutes" gives 60 seconds per unit.
    EXPECT_EQ(back.unitSeconds, 60u);
    // With IgnoreLargeCorrections at 0 the limit is 0 even though MaxCorrectionSize is 86400.
    EXPECT_EQ(back.correctionLimit(), 0u);
}

TEST(UpdateSettingsTest, StoredUnitNameSetsTheSecondsPerUnit) {
    UpdateSettings settings;
    settings.load(IniDocument::parse("[Update]\nTimeValueName=Days\nFixedInterval=2\n"));
    // "Days" is 86400 seconds, so 2 units are 172800 seconds.
    EXPECT_EQ(settings.unitSeconds * settings.FixedInterval, 172800u);

    // Only the exact names count; anything else keeps its text and counts in hours.
    settings.load(IniDocument::parse("[Update]\nTimeValueName=days\n"));
    EXPECT_EQ(settings.TimeValueName, "days");
    EXPECT_EQ(settings.unitSeconds, 3600u);
}

TEST(UpdateSettingsTest, NonZeroFlagsCountAsSetAndTheLimitIsStoredAsOne) {
    UpdateSettings settings;
    // Any non-zero value sets a flag; even -7 is stored as the limit flag 1.
    settings.load(IniDocument::parse("[Update]\nConstUpdate=5\nIgnoreLargeCorrections=-7\n"));
    EXPECT_TRUE(settings.ConstUpdate);
    EXPECT_EQ(settings.IgnoreLargeCorrections, 1u);
    settings.load(IniDocument::parse("[Update]\nConstUpdate=0\nIgnoreLargeCorrections=0\n"));
    EXPECT_FALSE(settings.ConstUpdate);
    EXPECT_EQ(settings.IgnoreLargeCorrections, 0u);
}

TEST(UpdateSettingsTest, AMalformedLimitKeepsTheDefaultAndSaysSoInsteadOfSwitchingItOff) {
    // limitOn sets IgnoreLargeCorrections, which defaults to on; each call returns the resulting
    // limit and the note from load.
    auto load = [](const std::string& stored, const char* limitOn = "1") {
        UpdateSettings settings;
        auto note = settings.load(IniDocument::parse(
            "[Update]\nIgnoreLargeCorrections=" + std::string(limitOn) + "\n" + stored));
        return std::pair(settings.correctionLimit(), note);
    };
    // Each of these read as 0 (no limit) or as decades before.
    for (const char* bad : {"abc", "", "0x1F4", "2147483648", "-600", "0", "86401", "300s"}) {
        const auto [limit, note] = load("MaxCorrectionSize=" + std::string(bad) + "\n");
        EXPECT_EQ(limit, 500u) << bad;
        ASSERT_TRUE(note) << bad;
        // The note repeats the stored text exactly, even when it is empty.
        EXPECT_EQ(*note, "The maximum correction size \"" + std::string(bad) +
                             "\" in the settings file is not a whole number of seconds from 1 "
                             "to 86400; the limit stays at 500 seconds.");
    }
    // Valid values, an absent one and a limit that is off are as they were.
    EXPECT_EQ(load("MaxCorrectionSize=1\n"), std::pair(1u, std::optional<std::string>()));
    // Blanks around the number are trimmed, so the top of the range is still accepted.
    EXPECT_EQ(load("MaxCorrectionSize= 86400 \n"), std::pair(86400u, std::optional<std::string>()));
    EXPECT_EQ(load(""), std::pair(500u, std::optional<std::string>()));
    // With the limit off, a malformed size gives no note, and the limit stays 0.
    EXPECT_EQ(load("MaxCorrectionSize=abc\n", "0"), std::pair(0u, std::optional<std::string>()));
}

TEST(UpdateSettingsTest, MissingSafetyFactorLoadsAsTwo) {
    UpdateSettings settings;
    // Set first to show that load replaces a missing key with its default instead of keeping the
    // old value.
    settings.SafetyFactor = 9; // whatever was there before
    settings.load(IniDocument::parse("[Update]\nMaxInterval=12\n"));
    EXPECT_EQ(settings.SafetyFactor, 2u);
    EXPECT_EQ(settings.MaxInterval, 12u);
}

TEST(UpdatePageValidationTest, TheLimitIsCheckedOnlyWhileItsBoxIsChecked) {
    for (const char* limit : {"0", "100000", "-5", "junk"}) {
        // The fields are, in order: the limit box's checked state, the limit text, the update
        // interval text and the accuracy text.
        UpdatePageTexts texts{false, limit, "4", "30"};
        // With the box unchecked, even junk or 0 in the limit passes.
        EXPECT_FALSE(validateUpdatePage(texts)) << limit;
        texts.limitChecked = true;
        const auto failure = validateUpdatePage(texts);
        ASSERT_TRUE(failure) << limit;
        EXPECT_EQ(failure->field, MaxCorrectionFieldId);
        // Values above 86400, such as 100000, get the same "greater than 0" message as 0 does.
        EXPECT_EQ(failure->message, "Please enter an integer value greater than 0.");
        EXPECT_EQ(failure->title, "Bad value for maximum correction size.");
    }
    EXPECT_FALSE(validateUpdatePage({true, "1", "4", "30"}));
    EXPECT_FALSE(validateUpdatePage({true, "86400", "4", "30"}));
}

TEST(UpdatePageValidationTest, ChecksRunInOrderAndStopAtTheFirstFailure) {
    // Every field is bad here, but only the first check, the limit, is reported.
    auto failure = validateUpdatePage({true, "0", "0", "0"});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field, MaxCorrectionFieldId);

    failure = validateUpdatePage({true, "500", "0", "0"});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field, FixedIntervalFieldId);
    EXPECT_EQ(failure->title, "Bad value for clock update frequency.");

    failure = validateUpdatePage({false, "", "abc", "30"}); // not a number counts as 0
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field, FixedIntervalFieldId);

    failure = validateUpdatePage({false, "", "4", "0"});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field, DesiredAccuracyFieldId);
    EXPECT_EQ(failure->title, "Bad value for desired accuracy.");
    EXPECT_EQ(failure->message, "Please enter an integer value greater than 0.");

    // A negative interval is not 0: the page passes it (the exchange refuses it later).
    EXPECT_FALSE(validateUpdatePage({false, "", "-3", "30"}));
}

// Both bounds are inclusive: 2 and 336 pass for the buffer length, and 337 fails with that row's
// field id 1033.
TEST(AdvancedRangeTest, RefusesValuesOutsideTheRowWithItsBounds) {
    EXPECT_FALSE(checkAdvancedRange(BufferLengthRange, 2));
    EXPECT_FALSE(checkAdvancedRange(BufferLengthRange, 336));
    const auto failure = checkAdvancedRange(BufferLengthRange, 337);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field, 1033);
    EXPECT_EQ(failure->message, "Please enter an integer between 2 and 336.");

    EXPECT_EQ(checkAdvancedRange(SafetyFactorRange, 1)->message,
              "Please enter an integer between 2 and 10.");
    EXPECT_EQ(checkAdvancedRange(MaxIntervalRange, 0)->message,
              "Please enter an integer between 1 and 4000000.");
    EXPECT_EQ(checkAdvancedRange(MaxIntervalRange, 4000001)->field, 1029);
    // The MaxUpdate row's upper bound is the full unsigned 32-bit range, so 4294967295 passes.
    EXPECT_FALSE(checkAdvancedRange(MaxUpdateRange, 4294967295u));
    EXPECT_EQ(checkAdvancedRange(MaxUpdateRange, 0)->message,
              "Please enter an integer between 1 and 4294967295.");
}

} // namespace
} // namespace quorvex
