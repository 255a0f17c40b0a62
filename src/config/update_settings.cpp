/*
 * Loads, saves and checks the Update section. load reads each stored value through IniDocument
 * with the struct's own defaults, derives unitSeconds from the unit name, and rereads
 * MaxCorrectionSize strictly while the limit is on, returning a note when it falls back. save
 * writes the values back. validateUpdatePage holds the page's three checks on control texts and
 * checkAdvancedRange the Advanced ranges. checkUpdateSettings turns a whole UpdateSettings into
 * those texts and runs every check in the page's order, so a section set at once meets the same
 * rules as one typed in.
 */
#include "config/update_settings.h"

#include "config/field_parsing.h"
#include "config/ini_document.h"
#include "config/printable_text.h"

#include <algorithm>

namespace quorvex {

namespace {

constexpr const char* UpdateSection = "Update";
constexpr const char* PositiveIntegerMessage = "Please enter an integer value greater than 0.";

std::uint32_t readUnsigned(const IniDocument& settings, const char* name, std::uint32_t def) {
    // Stored as signed text: values above 2147483647 come back negative and
    // keep their bits.
    return static_cast<std::uint32_t>(
        settings.readInt(UpdateSection, name, static_cast<std::int32_t>(def)));
}

// Mirrors readUnsigned: 3000000000 is written as -1294967296, and readUnsigned turns that back
// into 3000000000.
void writeUnsigned(IniDocument& settings, const char* name, std::uint32_t value) {
    settings.writeInt(UpdateSection, name, static_cast<std::int32_t>(value));
}

// A control's text as the checks read it: a signed number, or 0.
std::int32_t fieldValue(const std::string& text) {
    // Each check below refuses 0, so a text that does not parse fails as a zero would.
    return parseSignedField(text).value_or(0);
}

} // namespace

std::optional<std::string> UpdateSettings::load(const IniDocument& settings) {
    // A default-built struct, so each absent value falls back to the number declared in the
    // header, e.g. DesiredAccuracy 30.
    const UpdateSettings initial;
    DesiredAccuracy = readUnsigned(settings, "DesiredAccuracy", initial.DesiredAccuracy);
    FixedInterval = readUnsigned(settings, "FixedInterval", initial.FixedInterval);
    MaxCorrectionSize = readUnsigned(settings, "MaxCorrectionSize", initial.MaxCorrectionSize);
    // Empty default, so the fill-in to "Hours" below covers both an absent and an empty stored
    // name.
    TimeValueName = settings.readString(UpdateSection, "TimeValueName", "");
    BufferLength = readUnsigned(settings, "BufferLength", initial.BufferLength);
    MaxUpdate = readUnsigned(settings, "MaxUpdate", initial.MaxUpdate);
    MaxInterval = readUnsigned(settings, "MaxInterval", initial.MaxInterval);
    SafetyFactor = readUnsigned(settings, "SafetyFactor", initial.SafetyFactor);
    SynchronizeOnStartup =
        readUnsigned(settings, "SynchronizeOnStartup", initial.SynchronizeOnStartup);
    // Unlike the fields above, an absent mode or limit means on.
    ConstUpdate = settings.readInt(UpdateSection, "ConstUpdate", 1) != 0;
    // Any nonzero stored value counts as on and is kept as 1, so save writes back 1.
    IgnoreLargeCorrections =
        settings.readInt(UpdateSection, "IgnoreLargeCorrections", 1) != 0 ? 1 : 0;
    // Read strictly: "50O" must not become a 50 ms threshold.
    const auto threshold = parseUnsignedField(
        settings.readString(UpdateSection, "StepThreshold", std::to_string(initial.StepThreshold)));
    // A parsed value above StepThresholdMax, e.g. 700000, falls back to 500 rather than being
    // clamped to 600000.
    StepThreshold =
        threshold && *threshold <= StepThresholdMax ? *threshold : initial.StepThreshold;

    if (TimeValueName.empty()) {
        TimeValueName = "Hours";
    }
    // A unit name of none of the three kinds keeps its text and counts in hours.
    unitSeconds = 3600;
    // unitSeconds was reset to 3600 first because updateUnitSeconds leaves it alone on an unknown
    // name; "Weeks" keeps its text and counts 3600 s per unit.
    updateUnitSeconds();

    // The integer rules above read "abc" as 0 (no limit at all) and
    // "2147483648" or "-600" as a limit of decades: a limit that is on would
    // quietly be off. Read strictly instead, and keep the default when the
    // text is not one the Update page would accept.
    if (IgnoreLargeCorrections == 0 || !settings.hasValue(UpdateSection, "MaxCorrectionSize")) {
        // With the limit off, correctionLimit ignores MaxCorrectionSize; with the value absent, it
        // already holds the default. In both cases there is no note.
        return std::nullopt;
    }
    const std::string stored = settings.readString(UpdateSection, "MaxCorrectionSize", "");
    const std::optional<std::int32_t> seconds = parseSignedField(stored);
    // "600" passes; "0", "86401" and text that does not parse fall through to the default.
    if (seconds && *seconds >= 1 && *seconds <= MaxCorrectionLimit) {
        return std::nullopt;
    }
    MaxCorrectionSize = initial.MaxCorrectionSize;
    // The note quotes at most 40 bytes of the stored text, made printable, and adds "..." when the
    // text was longer.
    constexpr std::size_t ShownLength = 40;
    const std::string shown =
        printableText(stored.substr(0, ShownLength)) + (stored.size() > ShownLength ? "..." : "");
    return "The maximum correction size \"" + shown +
           "\" in the settings file is not a whole number of seconds from 1 to " +
           std::to_string(MaxCorrectionLimit) + "; the limit stays at " +
           std::to_string(MaxCorrectionSize) + " seconds.";
}

// unitSeconds is derived on load and not written; ConstUpdate goes out as 0 or 1.
void UpdateSettings::save(IniDocument& settings) const {
    writeUnsigned(settings, "DesiredAccuracy", DesiredAccuracy);
    writeUnsigned(settings, "FixedInterval", FixedInterval);
    writeUnsigned(settings, "MaxCorrectionSize", MaxCorrectionSize);
    settings.writeString(UpdateSection, "TimeValueName", TimeValueName);
    writeUnsigned(settings, "BufferLength", BufferLength);
    writeUnsigned(settings, "MaxUpdate", MaxUpdate);
    writeUnsigned(settings, "MaxInterval", MaxInterval);
    writeUnsigned(settings, "SafetyFactor", SafetyFactor);
    writeUnsigned(settings, "IgnoreLargeCorrections", IgnoreLargeCorrections);
    settings.writeInt(UpdateSection, "ConstUpdate", ConstUpdate ? 1 : 0);
    writeUnsigned(settings, "SynchronizeOnStartup", SynchronizeOnStartup);
    writeUnsigned(settings, "StepThreshold", StepThreshold);
}

std::chrono::milliseconds UpdateSettings::slewLimit() const {
    const std::chrono::milliseconds threshold{StepThreshold};
    const std::uint32_t limit = correctionLimit();
    if (limit == 0) {
        return threshold;
    }
    // StepThreshold 600000 with a 300 s limit gives 300000 ms; with a 500 s limit, 500 ms stays
    // 500 ms. The 64-bit product cannot wrap for any 32-bit limit.
    return std::min(threshold, std::chrono::milliseconds{std::int64_t{limit} * 1000});
}

void UpdateSettings::updateUnitSeconds() {
    // Exact, case-sensitive match: "hours" leaves unitSeconds as it was.
    if (TimeValueName == "Hours") {
        unitSeconds = 3600;
    } else if (TimeValueName == "Days") {
        unitSeconds = 86400;
    } else if (TimeValueName == "Minutes") {
        unitSeconds = 60;
    }
}

std::optional<ValidationFailure> validateUpdatePage(const UpdatePageTexts& texts) {
    // The limit text is checked only while its box is checked; unchecked, any text passes.
    if (texts.limitChecked) {
        const std::int32_t limit = fieldValue(texts.maxCorrection);
        // "86400" passes; "86401", "0" and text that does not parse fail.
        if (limit < 1 || limit > MaxCorrectionLimit) {
            return ValidationFailure{MaxCorrectionFieldId, PositiveIntegerMessage,
                                     "Bad value for maximum correction size."};
        }
    }
    // Fails when the text parses to 0 or does not parse at all.
    if (fieldValue(texts.fixedInterval) == 0) {
        return ValidationFailure{FixedIntervalFieldId, PositiveIntegerMessage,
                                 "Bad value for clock update frequency."};
    }
    if (fieldValue(texts.desiredAccuracy) == 0) {
        return ValidationFailure{DesiredAccuracyFieldId, PositiveIntegerMessage,
                                 "Bad value for desired accuracy."};
    }
    return std::nullopt;
}

std::optional<ValidationFailure> checkAdvancedRange(const AdvancedRange& range,
                                                    std::uint32_t value) {
    // Inclusive bounds: for SafetyFactorRange, 2 and 10 pass, while 1 and 11 fail.
    if (value >= range.low && value <= range.high) {
        return std::nullopt;
    }
    return ValidationFailure{range.field,
                             "Please enter an integer between " + std::to_string(range.low) +
                                 " and " + std::to_string(range.high) + ".",
                             ""};
}

std::string checkUpdateSettings(const UpdateSettings& settings) {
    // Numbers become the page's texts so the same checks apply. FixedInterval 0 gives "Bad value
    // for clock update frequency. Please enter an integer value greater than 0."
    const UpdatePageTexts texts{
        settings.IgnoreLargeCorrections != 0, std::to_string(settings.MaxCorrectionSize),
        std::to_string(settings.FixedInterval), std::to_string(settings.DesiredAccuracy)};
    if (const auto failure = validateUpdatePage(texts)) {
        return failure->title + " " + failure->message;
    }
    // The unit is chosen from a list on the page.
    if (settings.TimeValueName != "Minutes" && settings.TimeValueName != "Hours" &&
        settings.TimeValueName != "Days") {
        // Only these three exact names pass, whereas load keeps any other name and counts it in
        // hours.
        return "Bad value for the unit of the update frequency. Please choose Minutes, Hours or "
               "Days.";
    }
    // Each row holds the stored value's name for the message, e.g. "SafetyFactor: Please enter an
    // integer between 2 and 10."
    const struct {
        const char* name;
        const AdvancedRange& range;
        std::uint32_t value;
    } advanced[] = {{"BufferLength", BufferLengthRange, settings.BufferLength},
                    {"SafetyFactor", SafetyFactorRange, settings.SafetyFactor},
                    {"MaxInterval", MaxIntervalRange, settings.MaxInterval},
                    {"MaxUpdate", MaxUpdateRange, settings.MaxUpdate}};
    // Rows are checked in order, and only the first failure is returned.
    for (const auto& row : advanced) {
        if (const auto failure = checkAdvancedRange(row.range, row.value)) {
            return std::string(row.name) + ": " + failure->message;
        }
    }
    // StepThreshold has no control on the page, so its message is built here; 0 is accepted.
    if (settings.StepThreshold > StepThresholdMax) {
        return "StepThreshold: Please enter an integer between 0 and " +
               std::to_string(StepThresholdMax) + ".";
    }
    // Empty: every check passed and the settings may be saved.
    return {};
}

} // namespace quorvex
