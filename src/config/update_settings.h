#pragma once
// When the clock is updated and how large a correction may be: the "Update"
// section. Field names are those of the stored values.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvex {

class IniDocument;

struct UpdateSettings {
    std::string TimeValueName; // "Minutes", "Hours" or "Days"
    std::uint32_t IgnoreLargeCorrections = 0;
    std::uint32_t DesiredAccuracy = 30;    // seconds
    std::uint32_t FixedInterval = 4;       // TimeValueName units
    std::uint32_t MaxCorrectionSize = 500; // seconds
    std::uint32_t BufferLength = 48;       // hours; stored, used by no computation
    std::uint32_t SafetyFactor = 2;
    std::uint32_t MaxUpdate = 60;  // seconds, lower bound of the adaptive interval
    std::uint32_t MaxInterval = 4; // hours, upper bound of the adaptive interval
    std::uint32_t SynchronizeOnStartup = 1;
    std::uint32_t unitSeconds = 3600; // seconds per TimeValueName unit
    bool ConstUpdate = true;          // fixed interval (true) or target accuracy
    // Milliseconds: where the program adjusts the clock itself, a smaller
    // offset is slewed, a larger one stepped. No control on the Update page;
    // a stored value that is no number or beyond StepThresholdMax gives 500.
    std::uint32_t StepThreshold = 500;

    // The "Update" section. Loading replaces every stored field and sets
    // unitSeconds from the unit name; an empty name becomes "Hours".
    // A limit that is on never fails open: a MaxCorrectionSize that is no
    // whole number of seconds from 1 to MaxCorrectionLimit ("abc", "",
    // "0x1F4", "2147483648", "-600") keeps the default of 500 s, and the
    // returned note says so for the event log. Nothing is returned otherwise.
    std::optional<std::string> load(const IniDocument& settings);
    // Writes all twelve values; the caller saves only settings that passed validation.
    void save(IniDocument& settings) const;
    // "Hours" 3600, "Days" 86400, "Minutes" 60 (exact text); anything else leaves it.
    void updateUnitSeconds();
    // Seconds; 0 = no limit.
    std::uint32_t correctionLimit() const { return IgnoreLargeCorrections ? MaxCorrectionSize : 0; }
    // The offset from which the clock is stepped rather than slewed: StepThreshold,
    // but no more than the correction limit when that is on, so that a slew never
    // goes round the limit and its question.
    std::chrono::milliseconds slewLimit() const;

    bool operator==(const UpdateSettings&) const = default;
};

// A field that failed validation, with the message box's text and title.
struct ValidationFailure {
    int field = 0; // the control id of the field
    std::string message;
    std::string title;
};

// Control ids of the Update page's checked fields.
inline constexpr int MaxCorrectionFieldId = 1015;
inline constexpr int FixedIntervalFieldId = 1023;
inline constexpr int DesiredAccuracyFieldId = 1025;
// Largest accepted maximum correction while the limit is on, seconds (one day).
inline constexpr std::int32_t MaxCorrectionLimit = 86400;

// The Update page's checks, on the controls' texts, in their order. Texts are
// read as signed integers; a text that is none counts as 0.
struct UpdatePageTexts {
    bool limitChecked = false;
    std::string maxCorrection;
    std::string fixedInterval;
    std::string desiredAccuracy;
};
std::optional<ValidationFailure> validateUpdatePage(const UpdatePageTexts& texts);

// The "Advanced Settings" ranges: a failure carries "Please enter an integer
// between %1 and %2." with the bounds filled in, and no title of its own (the
// caller shows it under the program's title, as any refused field).
struct AdvancedRange {
    int field; // control id
    std::uint32_t low;
    std::uint32_t high;
};
inline constexpr AdvancedRange BufferLengthRange{1033, 2, 336}; // hours
inline constexpr AdvancedRange SafetyFactorRange{1026, 2, 10};
inline constexpr AdvancedRange MaxIntervalRange{1029, 1, 4000000};   // hours
inline constexpr AdvancedRange MaxUpdateRange{1031, 1, 4294967295u}; // seconds
// The stored StepThreshold's accepted range, milliseconds. 0 steps every
// correction; a slew takes 2000 times its offset (the kernel's 500 ppm), so
// the largest, 600 s, needs two weeks.
inline constexpr std::uint32_t StepThresholdMax = 600000;

std::optional<ValidationFailure> checkAdvancedRange(const AdvancedRange& range,
                                                    std::uint32_t value);

// Every check the Update page and its "Advanced Settings" make, on a whole
// section given at once (the service's SetUpdateSettings): the first failure,
// its message led by its title or by the stored value's name. Empty when the
// settings may be saved.
std::string checkUpdateSettings(const UpdateSettings& settings);

} // namespace quorvex
