// The vtable of example.velmarin.Quorvex1.Service, its properties written
// from the TimeService, its methods read, authorised and answered.

#include "cli/service_bus.h"

#include "config/query_status.h"
#include "config/server_list.h"
#include "engine/server_edit.h"
#include "platform/process_environment.h"
#include "quorvex_version.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <string_view>
#include <systemd/sd-daemon.h>
#include <variant>

namespace quorvex::cli {

namespace {

using ChangeKind = TimeService::ChangeResult::Kind;

// ---- Dictionaries (a{sv}) as callers send them ----

// One value of a dictionary: integers of any D-Bus width come as one, so
// that a client that sends every number as 'i' (Python's, say) is understood.
using DictValue = std::variant<std::string, long long, bool, double>;

// Entries keep the order they came in, and a key sent twice is kept twice; the readers below take
// them in order, so the later value of a repeated key overwrites the earlier one.
struct Dict {
    std::vector<std::pair<std::string, DictValue>> entries;
};

// Reads an a{sv} of strings, integers, booleans and doubles; the complaint
// for anything else, empty on success.
std::string readDict(sd_bus_message* m, Dict& dict) {
    // A negative answer means the argument is not an array of string-to-variant entries, so
    // nothing of it is read.
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) {
        return "A dictionary (a{sv}) was expected.";
    }
    for (;;) {
        // sd-bus answers 0 once the array holds no more entries, a positive number when it entered
        // one, and a negative errno on a malformed message.
        const int entered = sd_bus_message_enter_container(m, 'e', "sv");
        if (entered < 0) {
            return "The dictionary could not be read.";
        }
        if (entered == 0) {
            break;
        }
        const char* key = nullptr;
        const char* contents = nullptr;
        // The key is read first, then the variant's inner signature is peeked without being
        // consumed, so the matching branch below can read the variant with the right type.
        if (sd_bus_message_read(m, "s", &key) < 0 ||
            sd_bus_message_peek_type(m, nullptr, &contents) < 0 || contents == nullptr) {
            return "The dictionary could not be read.";
        }
        DictValue value;
        int r = 0;
        // Only single basic types are matched; a container such as "as", or a basic type not
        // listed, reaches the final branch and stops the whole dictionary.
        const std::string_view type = contents;
        if (type == "s") {
            const char* text = nullptr;
            // The text belongs to the message, so it is copied into a std::string at once.
            r = sd_bus_message_read(m, "v", "s", &text);
            value = std::string(text != nullptr ? text : "");
        } else if (type == "b") {
            int flag = 0;
            // sd-bus hands a 'b' out as an int; any non-zero value counts as true.
            r = sd_bus_message_read(m, "v", "b", &flag);
            value = flag != 0;
        } else if (type == "d") {
            double number = 0;
            r = sd_bus_message_read(m, "v", "d", &number);
            value = number;
        } else if (type == "y") {
            std::uint8_t number = 0;
            r = sd_bus_message_read(m, "v", "y", &number);
            value = static_cast<long long>(number);
        } else if (type == "n" || type == "q") {
            // Both 16-bit types share one signed holder; a 'q' is turned back to unsigned before
            // widening, so 65535 read into the int16_t as -1 becomes 65535 again and not -1.
            std::int16_t number = 0;
            r = sd_bus_message_read(m, "v", type == "n" ? "n" : "q", &number);
            value = type == "n" ? static_cast<long long>(number)
                                : static_cast<long long>(static_cast<std::uint16_t>(number));
        } else if (type == "i" || type == "u") {
            // As for 16 bits: a 'u' of 4294967295 sits in the int32_t as -1 and is widened through
            // uint32_t back to 4294967295.
            std::int32_t number = 0;
            r = sd_bus_message_read(m, "v", type == "i" ? "i" : "u", &number);
            value = type == "i" ? static_cast<long long>(number)
                                : static_cast<long long>(static_cast<std::uint32_t>(number));
        } else if (type == "x" || type == "t") {
            // A 't' of 2^63 or more shows up here as a negative int64_t; turning it into LLONG_MAX
            // makes the range checks of DictTaker and serverNumber refuse it.
            std::int64_t number = 0;
            r = sd_bus_message_read(m, "v", type == "x" ? "x" : "t", &number);
            // A 't' beyond what a long long holds is out of every range anyway.
            value = type == "t" && number < 0 ? LLONG_MAX : static_cast<long long>(number);
        } else {
            // The complaint names the key and the signature received, so the caller learns which
            // entry stopped the read.
            return "The value of " + std::string(key) + " has the type " + std::string(type) +
                   ", which no setting has.";
        }
        // Leaving the entry container also confirms that the variant was consumed; a failed read
        // or exit names the key.
        if (r < 0 || sd_bus_message_exit_container(m) < 0) {
            return "The value of " + std::string(key) + " could not be read.";
        }
        // The key pointer belongs to the message; emplace_back copies it into the entry's
        // std::string.
        dict.entries.emplace_back(key, std::move(value));
    }
    // Leaving the outer array finishes the argument; an empty string is the only sign of success.
    return sd_bus_message_exit_container(m) < 0 ? "The dictionary could not be read." : "";
}

// Takes the values of a dictionary by key, each of the type its key wants;
// the first complaint is kept.
class DictTaker {
public:
    // Holds the first failure only; the readers go on through every entry and return this one
    // text, empty when each entry was taken.
    std::string complaint;

    // On a wrong type the target is left untouched, so a setting keeps its earlier value.
    bool text(const std::pair<std::string, DictValue>& entry, std::string& into) {
        if (const auto* value = std::get_if<std::string>(&entry.second)) {
            into = *value;
            return true;
        }
        return wrongType(entry.first, "a string");
    }
    // Only the integer alternative is taken: a double such as 3.0, or a boolean, is refused as not
    // a whole number.
    bool number(const std::pair<std::string, DictValue>& entry, long long& into) {
        if (const auto* value = std::get_if<long long>(&entry.second)) {
            into = *value;
            return true;
        }
        return wrongType(entry.first, "a whole number");
    }
    // An unsigned 32-bit value, as the settings file holds it.
    bool unsignedNumber(const std::pair<std::string, DictValue>& entry, std::uint32_t& into) {
        // Goes through number first, so a wrong type gives that complaint and not a range one.
        long long value = 0;
        if (!number(entry, value)) {
            return false;
        }
        // The settings file holds these as unsigned 32-bit values; -1, for example, is refused as
        // "... from 0 to 4294967295, not -1.", and the target keeps its value.
        if (value < 0 || value > 4294967295LL) {
            return fail(entry.first + " must be a whole number from 0 to 4294967295, not " +
                        std::to_string(value) + ".");
        }
        into = static_cast<std::uint32_t>(value);
        return true;
    }
    // Only a D-Bus boolean is taken; an integer 1 or 0 is refused, since readDict keeps the two
    // apart.
    bool flag(const std::pair<std::string, DictValue>& entry, bool& into) {
        if (const auto* value = std::get_if<bool>(&entry.second)) {
            into = *value;
            return true;
        }
        return wrongType(entry.first, "true or false (b)");
    }
    bool unknown(const std::string& key) { return fail("There is no setting " + key + "."); }
    // Always returns false, so a check can end with return fail(...); a later text never replaces
    // an earlier one.
    bool fail(std::string text) {
        if (complaint.empty()) {
            complaint = std::move(text);
        }
        return false;
    }

private:
    bool wrongType(const std::string& key, const char* wanted) {
        return fail("The value of " + key + " must be " + wanted + ".");
    }
};

// A server's number as a ServerEdit holds it; one beyond an int is refused
// with the range it misses.
bool serverNumber(DictTaker& take, const std::pair<std::string, DictValue>& entry, const char* what,
                  ServerNumberRange range, std::optional<int>& into) {
    // Only values that do not fit an int are judged here; one that fits is stored as it is, its
    // own range left to whatever applies the edit.
    long long value = 0;
    if (!take.number(entry, value)) {
        return false;
    }
    if (value < INT_MIN || value > INT_MAX) {
        // The wording comes from checkServerNumber with the range this setting has; its first
        // letter is raised to a capital and a full stop added, so it reads as a sentence.
        std::string complaint = checkServerNumber(what, value, range);
        complaint[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(complaint[0])));
        return take.fail(complaint + ".");
    }
    into = static_cast<int>(value);
    return true;
}

// Fills only the fields whose keys are present; a number or flag absent from the dictionary leaves
// its field of edit as the caller made it.
std::string readServerEdit(sd_bus_message* m, ServerEdit& edit) {
    Dict dict;
    if (std::string complaint = readDict(m, dict); !complaint.empty()) {
        return complaint;
    }
    DictTaker take;
    for (const auto& entry : dict.entries) {
        const std::string& key = entry.first;
        std::string text;
        bool flag = false;
        if (key == "ServerName") {
            // ServerName goes straight into edit.name; on a wrong type edit.name stays as it was.
            take.text(entry, edit.name);
        } else if (key == "ServerAddress") {
            // The address is read into a temporary first, so edit.address is set only when a
            // string actually came.
            if (take.text(entry, text)) {
                edit.address = text;
            }
        } else if (key == "Priority") {
            serverNumber(take, entry, "the priority", PriorityRange, edit.priority);
        } else if (key == "Timeout") {
            serverNumber(take, entry, "the timeout", TimeoutRange, edit.timeout);
        } else if (key == "RetryCount") {
            serverNumber(take, entry, "the retry count", RetryCountRange, edit.retryCount);
        } else if (key == "NtsKePort") {
            serverNumber(take, entry, "the NTS key exchange port", PortRange, edit.ntsKePort);
        } else if (key == "IgnoreQuality") {
            if (take.flag(entry, flag)) {
                edit.ignoreQuality = flag;
            }
        } else if (key == "NTS") {
            if (take.flag(entry, flag)) {
                edit.nts = flag;
            }
        } else if (key == "NtsCaFile") {
            if (take.text(entry, text)) {
                edit.ntsCaFile = text;
            }
        } else if (key != "LastSuccessful" && key != "NumberOfAttempts" &&
                   key != "NumberOfSuccess") {
            // The record's own figures, as Servers shows them, may come back
            // with the settings; they are no settings, and stay as they are.
            take.unknown(key);
        }
    }
    // The first complaint from readDict or from any entry, or empty when the whole dictionary was
    // taken.
    return take.complaint;
}

// The section given is expected to hold the values in effect (setSection passes them), so a key
// left out keeps its current value.
std::string readUpdateSettings(sd_bus_message* m, UpdateSettings& settings) {
    Dict dict;
    if (std::string complaint = readDict(m, dict); !complaint.empty()) {
        return complaint;
    }
    DictTaker take;
    for (const auto& entry : dict.entries) {
        const std::string& key = entry.first;
        bool flag = false;
        // Picks which of the eight unsigned fields a key names; nullptr means the key is not one
        // of them and the branches below decide.
        std::uint32_t* number = key == "DesiredAccuracy"     ? &settings.DesiredAccuracy
                                : key == "FixedInterval"     ? &settings.FixedInterval
                                : key == "MaxCorrectionSize" ? &settings.MaxCorrectionSize
                                : key == "BufferLength"      ? &settings.BufferLength
                                : key == "SafetyFactor"      ? &settings.SafetyFactor
                                : key == "MaxUpdate"         ? &settings.MaxUpdate
                                : key == "MaxInterval"       ? &settings.MaxInterval
                                : key == "StepThreshold"     ? &settings.StepThreshold
                                                             : nullptr;
        if (number != nullptr) {
            take.unsignedNumber(entry, *number);
        } else if (key == "TimeValueName") {
            take.text(entry, settings.TimeValueName);
        } else if (key == "IgnoreLargeCorrections") {
            if (take.flag(entry, flag)) {
                // IgnoreLargeCorrections and SynchronizeOnStartup are stored as 1 or 0, whereas
                // ConstUpdate is a bool read directly.
                settings.IgnoreLargeCorrections = flag ? 1 : 0;
            }
        } else if (key == "ConstUpdate") {
            take.flag(entry, settings.ConstUpdate);
        } else if (key == "SynchronizeOnStartup") {
            if (take.flag(entry, flag)) {
                settings.SynchronizeOnStartup = flag ? 1 : 0;
            }
        } else {
            take.unknown(key);
        }
    }
    return take.complaint;
}

// Same as readUpdateSettings for the two log settings; any other key is a complaint.
std::string readLogSettings(sd_bus_message* m, LogSettings& settings) {
    Dict dict;
    if (std::string complaint = readDict(m, dict); !complaint.empty()) {
        return complaint;
    }
    DictTaker take;
    for (const auto& entry : dict.entries) {
        if (entry.first == "HistoryLength") {
            take.unsignedNumber(entry, settings.HistoryLength);
        } else if (entry.first == "LogErrors") {
            take.flag(entry, settings.LogErrors);
        } else {
            take.unknown(entry.first);
        }
    }
    return take.complaint;
}

// ---- Dictionaries as the service writes them ----

int appendString(sd_bus_message* m, const char* key, const std::string& value) {
    // Writes one {sv} entry whose variant holds a string.
    return sd_bus_message_append(m, "{sv}", key, "s", value.c_str());
}
int appendBool(sd_bus_message* m, const char* key, bool value) {
    // Passed as int because sd-bus takes a 'b' through varargs as an int.
    return sd_bus_message_append(m, "{sv}", key, "b", static_cast<int>(value));
}

// Writes one server as a{sv}; the chain stops at the first failing append and returns its negative
// code without closing the container.
int appendServer(sd_bus_message* m, const ServerRecord& record) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0 || (r = appendString(m, "ServerName", record.ServerName)) < 0 ||
        (r = appendString(m, "ServerAddress", record.ServerAddress)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "Priority", "i", record.Priority)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "Timeout", "i", record.Timeout)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "RetryCount", "i", record.RetryCount)) < 0 ||
        (r = appendBool(m, "IgnoreQuality", record.IgnoreQuality != 0)) < 0 ||
        (r = appendBool(m, "NTS", record.NTS != 0)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "NtsKePort", "i", record.NtsKePort)) < 0 ||
        (r = appendString(m, "NtsCaFile", record.NtsCaFile)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "LastSuccessful", "i", record.LastSuccessful)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "NumberOfAttempts", "u", record.NumberOfAttempts)) <
            0 ||
        (r = sd_bus_message_append(m, "{sv}", "NumberOfSuccess", "u", record.NumberOfSuccess)) <
            0) {
        return r;
    }
    return sd_bus_message_close_container(m);
}

// The eight unsigned settings go first from the table, then the text and flags, each under the key
// readUpdateSettings reads.
int appendUpdateSettings(sd_bus_message* m, const UpdateSettings& s) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    const std::pair<const char*, std::uint32_t> numbers[] = {
        {"DesiredAccuracy", s.DesiredAccuracy},
        {"FixedInterval", s.FixedInterval},
        {"MaxCorrectionSize", s.MaxCorrectionSize},
        {"BufferLength", s.BufferLength},
        {"SafetyFactor", s.SafetyFactor},
        {"MaxUpdate", s.MaxUpdate},
        {"MaxInterval", s.MaxInterval},
        {"StepThreshold", s.StepThreshold}};
    // Appends only while nothing has failed, so the first error code is the one the check below
    // returns.
    for (const auto& [key, value] : numbers) {
        if (r >= 0) {
            r = sd_bus_message_append(m, "{sv}", key, "u", value);
        }
    }
    if (r < 0 || (r = appendString(m, "TimeValueName", s.TimeValueName)) < 0 ||
        (r = appendBool(m, "IgnoreLargeCorrections", s.IgnoreLargeCorrections != 0)) < 0 ||
        (r = appendBool(m, "ConstUpdate", s.ConstUpdate)) < 0 ||
        (r = appendBool(m, "SynchronizeOnStartup", s.SynchronizeOnStartup != 0)) < 0) {
        return r;
    }
    return sd_bus_message_close_container(m);
}

// The current interval is not part of DriftFigures and comes in separately, going out as
// CurrentInterval.
int appendStatistics(sd_bus_message* m, const DriftFigures& f, std::uint32_t interval) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "StartTime", "x", std::int64_t{f.StartTime})) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "EndTime", "x", std::int64_t{f.EndTime})) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "DriftMsecs", "d", f.DriftMsecs)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "NumberOfCorrections", "u", f.NumberOfCorrections)) <
            0 ||
        (r = sd_bus_message_append(m, "{sv}", "LastDriftSecs", "i", f.LastDriftSecs)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "LastDriftMilliSecs", "q", f.LastDriftMilliSecs)) <
            0 ||
        (r = sd_bus_message_append(m, "{sv}", "NumberOfFailures", "q", f.NumberOfFailures)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "NumberOfAttempts", "q", f.NumberOfAttempts)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "UpdateSpan", "u", f.UpdateSpan)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "CurrentInterval", "u", interval)) < 0) {
        return r;
    }
    return sd_bus_message_close_container(m);
}

// With no update yet, the property is an empty dictionary rather than an error.
int appendLastUpdate(sd_bus_message* m, const std::optional<UpdateOutcome>& last) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0 || !last) {
        return r < 0 ? r : sd_bus_message_close_container(m);
    }
    if ((r = sd_bus_message_append(m, "{sv}", "Sequence", "t", last->sequence)) < 0 ||
        (r = appendBool(m, "Succeeded", last->succeeded)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "Time", "x", last->utcSeconds)) < 0 ||
        (r = appendString(m, "ServerName", last->serverName)) < 0 ||
        (r = sd_bus_message_append(m, "{sv}", "OffsetMs", "x", last->offsetMs)) < 0 ||
        (r = appendBool(m, "ClockSet", last->clockSet)) < 0 ||
        (r = appendBool(m, "CorrectionRefused", last->correctionRefused)) < 0 ||
        (r = appendBool(m, "UserStarted", last->userStarted)) < 0 ||
        (r = appendBool(m, "ClockRefused", last->clockRefused)) < 0) {
        return r;
    }
    return sd_bus_message_close_container(m);
}

// DryRun and any value outside the three named ones give "dry-run".
const char* clockModeName(TimeService::ClockMode mode) {
    switch (mode) {
    case TimeService::ClockMode::Disciplined:
        return "disciplined";
    case TimeService::ClockMode::Steps:
        return "steps";
    case TimeService::ClockMode::DryRun:
        break;
    }
    return "dry-run";
}

// A handler's failure is the caller's error, never an exception through sd-bus.
template <typename F> int guarded(sd_bus_error* error, F&& f) noexcept {
    try {
        return f();
    } catch (const std::exception& failure) {
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, failure.what());
    } catch (...) {
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "The service failed.");
    }
}

} // namespace

// ---- The interface ----

const sd_bus_vtable* ServiceBus::vtable() {
    // Lets callers other than root reach the methods at the sd-bus level; each handler then asks
    // polkit through authorize.
    constexpr std::uint64_t Method = SD_BUS_VTABLE_UNPRIVILEGED;
    // Emits sends the new value in PropertiesChanged, Invalidates sends the name alone for the
    // larger properties, and Const is never announced.
    constexpr std::uint64_t Emits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
    constexpr std::uint64_t Invalidates = SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION;
    constexpr std::uint64_t Const = SD_BUS_VTABLE_PROPERTY_CONST;
    // Static, so the table lives as long as the registration; the userdata passed with it is this
    // ServiceBus.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("UpdateNow", "", "", onUpdateNow, Method),
        SD_BUS_METHOD_WITH_NAMES("SetServer", "a{sv}", SD_BUS_PARAM(server), "", , onSetServer,
                                 Method),
        SD_BUS_METHOD_WITH_NAMES("RemoveServer", "s", SD_BUS_PARAM(name), "", , onRemoveServer,
                                 Method),
        SD_BUS_METHOD_WITH_NAMES("TestServer", "a{sv}", SD_BUS_PARAM(server), "a{sv}",
                                 SD_BUS_PARAM(outcome), onTestServer, Method),
        SD_BUS_METHOD_WITH_NAMES("SetUpdateSettings", "a{sv}", SD_BUS_PARAM(settings), "", ,
                                 onSetUpdateSettings, Method),
        SD_BUS_METHOD_WITH_NAMES("SetLogSettings", "a{sv}", SD_BUS_PARAM(settings), "", ,
                                 onSetLogSettings, Method),
        SD_BUS_METHOD("ClearStatistics", "", "", onClearStatistics, Method),
        SD_BUS_METHOD("ClearEvents", "", "", onClearEvents, Method),
        SD_BUS_SIGNAL_WITH_NAMES("UpdateFinished", "bsdb",
                                 SD_BUS_PARAM(succeeded) SD_BUS_PARAM(server) SD_BUS_PARAM(offset)
                                     SD_BUS_PARAM(clock_set),
                                 0),
        SD_BUS_PROPERTY("StatusText", "s", getProperty, 0, Emits),
        SD_BUS_PROPERTY("Updating", "b", getProperty, 0, Emits),
        SD_BUS_PROPERTY("NextUpdate", "x", getProperty, 0, Emits),
        SD_BUS_PROPERTY("LastUpdate", "a{sv}", getProperty, 0, Emits),
        SD_BUS_PROPERTY("Servers", "aa{sv}", getProperty, 0, Invalidates),
        SD_BUS_PROPERTY("UpdateSettings", "a{sv}", getProperty, 0, Emits),
        SD_BUS_PROPERTY("LogSettings", "a{sv}", getProperty, 0, Emits),
        SD_BUS_PROPERTY("Statistics", "a{sv}", getProperty, 0, Emits),
        SD_BUS_PROPERTY("DriftHistory", "a(xx)", getProperty, 0, Invalidates),
        SD_BUS_PROPERTY("Events", "as", getProperty, 0, Invalidates),
        // Fixed for the service's life: dry run and discipline are chosen at start.
        SD_BUS_PROPERTY("ClockMode", "s", getProperty, 0, Const),
        SD_BUS_PROPERTY("FrequencyPpm", "d", getProperty, 0, Emits),
        SD_BUS_PROPERTY("Version", "s", getProperty, 0, Const), SD_BUS_VTABLE_END};
    return table;
}

// The frequency known at construction is the baseline; statisticsChanged announces FrequencyPpm
// only when it differs from the last value recorded.
ServiceBus::ServiceBus(TimeService& service, EventLoop& loop, std::optional<std::string> busAddress,
                       Tell tell)
    : m_service(service), m_loop(loop), m_busAddress(std::move(busAddress)),
      m_tell(std::move(tell)), m_announcedFrequency(service.frequencyPpm()) {}

// The observer goes first so no service callback reaches a half-dismantled object; timers go
// before the lists they would clear, and the slots and loop attachment before the bus connection
// itself.
ServiceBus::~ServiceBus() {
    if (m_observing) {
        m_service.removeObserver(*this);
    }
    m_announceTimer.reset();
    // Polkit's late answers find nobody; lookups beside the loop are withdrawn.
    m_pending.clear();
    m_retireTimer.reset();
    m_retired.clear();
    m_nameSlot.reset();
    m_objectSlot.reset();
    m_attachment.reset();
    m_bus.reset();
}

void ServiceBus::start() {
    const std::string notOffered = std::string("the bus interface ") + BusName + " is not offered";
    int error = 0;
    // The address, when given, is used in place of the system bus; error comes back as a negative
    // errno, hence the -error below.
    m_bus = connectSystemBus(m_busAddress, error);
    if (!m_bus) {
        m_tell(SD_WARNING,
               notOffered + ": cannot connect to the system bus (" + std::strerror(-error) + ")");
        return;
    }
    sd_bus_slot* slot = nullptr;
    // The slot is kept even when registration fails; on failure the bus is dropped, and changed
    // and announceChanges then see no bus and send nothing.
    error = sd_bus_add_object_vtable(m_bus.get(), &slot, ObjectPath, Interface, vtable(), this);
    m_objectSlot.reset(slot);
    if (error < 0) {
        m_tell(SD_WARNING, notOffered + ": " + std::strerror(-error));
        m_bus.reset();
        return;
    }
    // Asked without waiting: the answer comes on the loop like any message.
    slot = nullptr;
    // The reply reaches nameRequested through this ServiceBus as userdata; the slot held in
    // m_nameSlot ties the pending request to this object's life.
    error = sd_bus_request_name_async(
        m_bus.get(), &slot, BusName, 0,
        [](sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept {
            try {
                static_cast<ServiceBus*>(userdata)->nameRequested(reply);
            } catch (...) {
                // Told nowhere; the interface is simply not offered.
            }
            return 0;
        },
        this);
    m_nameSlot.reset(slot);
    // A failure here returns before the loop attachment and the observer are set up.
    if (error < 0) {
        m_tell(SD_WARNING, notOffered + ": " + std::strerror(-error));
        return;
    }
    // Hooks the bus into the event loop, so calls, replies and the name request's answer are
    // handled on it; connectionLost runs when the connection ends.
    m_attachment =
        std::make_unique<SdBusLoopAttachment>(m_loop, m_bus.get(), [this] { connectionLost(); });
    // Observing starts only once everything else is in place; m_observing lets the destructor know
    // whether to stop it.
    m_service.addObserver(*this);
    m_observing = true;
}

void ServiceBus::nameRequested(sd_bus_message* reply) {
    const std::string notOffered = std::string("the bus interface ") + BusName + " is not offered";
    if (sd_bus_message_is_method_error(reply, nullptr) != 0) {
        // The bus's policy lets only the service's own user and root own it.
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        m_tell(SD_WARNING, notOffered + ": the system bus refused the name (" +
                               std::string(error && error->message ? error->message : "") + ")");
        return;
    }
    // Any other answer, such as 2 (queued behind another owner) or 3 (name taken), is reported as
    // another program owning the name.
    std::uint32_t answer = 0;
    if (sd_bus_message_read(reply, "u", &answer) < 0) {
        m_tell(SD_WARNING, notOffered + ": the system bus's answer could not be read");
        return;
    }
    // 1: the primary owner now; 4: already it.
    if (answer == 1 || answer == 4) {
        m_tell(SD_INFO, std::string("offering the bus interface ") + BusName + " at " + ObjectPath);
        return;
    }
    m_tell(SD_WARNING, notOffered + ": another program owns the name (another quorvex-sync "
                                    "--service?); this one keeps the clock without it");
}

// The pending calls are moved aside rather than destroyed at once, since this may run inside the
// bus attachment's own callback; a zero-delay timer empties m_retired on the loop's next turn.
void ServiceBus::connectionLost() {
    m_tell(SD_WARNING, std::string("lost the system bus: the bus interface ") + BusName +
                           " is gone until the service starts again");
    // Nothing can be answered any more.
    for (auto& [id, pending] : m_pending) {
        m_retired.push_back(std::move(pending));
    }
    m_pending.clear();
    m_retireTimer = m_loop.addTimer(std::chrono::microseconds{0}, [this] {
        m_retireTimer.reset();
        m_retired.clear();
    });
}

// ---- Properties ----

int ServiceBus::getProperty(sd_bus*, const char*, const char*, const char* property,
                            sd_bus_message* reply, void* userdata, sd_bus_error* error) noexcept {
    // The static trampoline sd-bus calls for every property read; userdata is the ServiceBus
    // registered with the vtable.
    return guarded(error, [&] {
        return static_cast<const ServiceBus*>(userdata)->appendProperty(property, reply);
    });
}

// Each property is read from the service when asked, so PropertiesChanged also carries values as
// they are at announcement time; a name not listed gives -ENOENT.
int ServiceBus::appendProperty(const std::string& property, sd_bus_message* reply) const {
    const TimeService& service = m_service;
    if (property == "StatusText") {
        return sd_bus_message_append(reply, "s", service.statusText().c_str());
    }
    if (property == "Updating") {
        return sd_bus_message_append(reply, "b", static_cast<int>(service.updateRunning()));
    }
    if (property == "NextUpdate") {
        return sd_bus_message_append(reply, "x", service.nextUpdateUtc());
    }
    if (property == "LastUpdate") {
        return appendLastUpdate(reply, service.lastUpdate());
    }
    if (property == "Servers") {
        // Every server goes in as an a{sv}; after a failed append the rest are skipped, and the
        // container is closed only if all succeeded.
        int r = sd_bus_message_open_container(reply, 'a', "a{sv}");
        for (const ServerRecord& record : service.servers()) {
            if (r >= 0) {
                r = appendServer(reply, record);
            }
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (property == "UpdateSettings") {
        return appendUpdateSettings(reply, service.updateSettings());
    }
    if (property == "LogSettings") {
        const LogSettings log = service.logSettings();
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (r < 0 ||
            (r = sd_bus_message_append(reply, "{sv}", "HistoryLength", "u", log.HistoryLength)) <
                0 ||
            (r = appendBool(reply, "LogErrors", log.LogErrors)) < 0) {
            return r;
        }
        return sd_bus_message_close_container(reply);
    }
    if (property == "Statistics") {
        // Statistics joins the service's drift figures with its current interval in one
        // dictionary.
        return appendStatistics(reply, service.statistics(), service.currentInterval());
    }
    if (property == "DriftHistory") {
        int r = sd_bus_message_open_container(reply, 'a', "(xx)");
        for (const DriftSample& sample : service.driftHistory()) {
            if (r >= 0) {
                r = sd_bus_message_append(reply, "(xx)", sample.utcSeconds, sample.offsetMs);
            }
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (property == "Events") {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const std::string& line : service.events()) {
            if (r >= 0) {
                r = sd_bus_message_append(reply, "s", line.c_str());
            }
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (property == "ClockMode") {
        return sd_bus_message_append(reply, "s", clockModeName(service.clockMode()));
    }
    if (property == "FrequencyPpm") {
        return sd_bus_message_append(reply, "d", service.frequencyPpm());
    }
    if (property == "Version") {
        return sd_bus_message_append(reply, "s", QUORVEX_VERSION_STRING);
    }
    return -ENOENT;
}

// Queues a property name for the next announcement, skipping a name already in m_changed.
void ServiceBus::changed(const char* property) {
    if (std::find(m_changed.begin(), m_changed.end(), property) == m_changed.end()) {
        m_changed.push_back(property);
    }
    // What changes in one go (an update's end moves half of them) goes out
    // in one PropertiesChanged.
    if (!m_announceTimer) {
        // A zero-delay timer runs once the current handler returns, so every change made in that
        // turn goes out in one message; the timer is dropped inside its own callback before
        // announcing.
        m_announceTimer = m_loop.addTimer(std::chrono::microseconds{0}, [this] {
            m_announceTimer.reset();
            announceChanges();
        });
    }
}

void ServiceBus::announceChanges() {
    // Also called directly by updateFinished; dropping the timer keeps it from firing later for a
    // list that is already empty.
    m_announceTimer.reset();
    // Without a bus there is nobody to tell, so the queued names are dropped rather than kept for
    // later.
    if (m_changed.empty() || !m_bus) {
        m_changed.clear();
        return;
    }
    // sd_bus_emit_properties_changed_strv takes a null-terminated char* array, hence the copies
    // and the const_cast.
    std::vector<char*> names;
    for (const char* name : m_changed) {
        names.push_back(const_cast<char*>(name));
    }
    names.push_back(nullptr);
    m_changed.clear();
    // sd-bus reads each property again: values for those that emit them,
    // names alone for the large ones.
    sd_bus_emit_properties_changed_strv(m_bus.get(), ObjectPath, Interface, names.data());
}

// Each observer callback below only queues the property it affects, except updateFinished and
// statisticsChanged.
void ServiceBus::statusChanged(const std::string&) {
    changed("StatusText");
}

void ServiceBus::updateStarted() {
    changed("Updating");
}

// Queues both properties, announces them at once, then sends UpdateFinished; with no outcome,
// succeeded and clock_set go out false, with a default UpdateOutcome's server name and offset.
void ServiceBus::updateFinished(const std::optional<UpdateOutcome>& outcome) {
    changed("Updating");
    changed("LastUpdate");
    // The state first: whoever hears of the end reads the new one.
    announceChanges();
    if (!m_bus) {
        return;
    }
    const UpdateOutcome last = outcome.value_or(UpdateOutcome{});
    // The offset is sent in seconds: 1500 ms becomes 1.5.
    sd_bus_emit_signal(m_bus.get(), ObjectPath, Interface, "UpdateFinished", "bsdb",
                       static_cast<int>(outcome && last.succeeded), last.serverName.c_str(),
                       static_cast<double>(last.offsetMs) / 1000.0,
                       static_cast<int>(outcome && last.clockSet));
}

void ServiceBus::serversChanged() {
    changed("Servers");
}

void ServiceBus::updateSettingsChanged() {
    changed("UpdateSettings");
}

void ServiceBus::logSettingsChanged() {
    changed("LogSettings");
}

void ServiceBus::statisticsChanged() {
    changed("Statistics");
    // Compares the exact double with the last value announced, so FrequencyPpm goes out only when
    // it actually moved.
    if (const double frequency = m_service.frequencyPpm(); frequency != m_announcedFrequency) {
        m_announcedFrequency = frequency;
        changed("FrequencyPpm");
    }
}

void ServiceBus::driftHistoryChanged() {
    changed("DriftHistory");
}

void ServiceBus::eventsChanged() {
    changed("Events");
}

void ServiceBus::nextUpdateChanged() {
    changed("NextUpdate");
}

// ---- Methods ----

int ServiceBus::authorize(sd_bus_message* call, ServiceAction action,
                          std::function<void(std::uint64_t id)> act) {
    // Keeps the call until polkit answers; ids come from a counter and are never reused, so a late
    // callback for a forgotten id finds nothing in m_pending.
    auto pending = std::make_unique<PendingCall>();
    const std::uint64_t id = m_nextCall++;
    pending->id = id;
    // An extra reference keeps the message alive after the handler returns, for the later reply
    // and for setSection's second read.
    pending->call.reset(sd_bus_message_ref(call));
    pending->action = action;
    // A desktop's client asks for this when it can show a password dialog.
    pending->interactive = sd_bus_message_get_allow_interactive_authorization(call) > 0;
    pending->act = std::move(act);
    // The entry is stored before the check is made, so the verdict callback can find it by id; the
    // check belongs to the entry and goes when the call is forgotten.
    PendingCall& stored = *m_pending.emplace(id, std::move(pending)).first->second;
    stored.check = std::make_unique<PolkitCheck>(
        m_loop, m_bus.get(), call, polkitActionId(action), stored.interactive,
        [this, id](const PolkitVerdict& verdict) { judged(id, verdict); });
    // Answered once polkit has: sd-bus sends nothing for this call now.
    return 1;
}

// Called with polkit's verdict; an id no longer pending means the call was already answered or
// dropped, and nothing is done.
void ServiceBus::judged(std::uint64_t id, const PolkitVerdict& verdict) {
    const auto found = m_pending.find(id);
    if (found == m_pending.end()) {
        return;
    }
    PendingCall& pending = *found->second;
    if (verdict.kind == PolkitVerdict::Kind::Authorized) {
        // A copy of act is run, so the call does not depend on the entry staying in m_pending
        // while act replies and forgets it.
        const auto act = pending.act;
        act(id);
        return;
    }
    // When polkit could not answer at all the refusal is sent without looking up the caller's
    // standing.
    if (verdict.kind == PolkitVerdict::Kind::Failed) {
        refuse(id, verdict, CallerStanding{});
        return;
    }
    // The words name the cause: where the caller sits and whether it is in
    // the group. Finding out asks the bus and logind, and waits for them:
    // beside the loop.
    const char* sender = sd_bus_message_get_sender(pending.call.get());
    // The lookup runs off the loop with copies of the bus address and sender; its completion, or
    // an error, calls refuse back on the loop, and the task belongs to the entry.
    pending.standing = std::make_unique<BackgroundTask>(
        m_loop,
        [this, id, verdict, address = m_busAddress,
         sender = std::string(sender != nullptr ? sender : "")](std::stop_token stop) {
            const CallerStanding standing = CallerStanding::readBusCaller(
                address, sender, ProcessEnvironment::TrustedGroup, stop);
            return BackgroundTask::Completion(
                [this, id, verdict, standing] { refuse(id, verdict, standing); });
        },
        [this, id, verdict](const std::string&) { refuse(id, verdict, CallerStanding{}); });
}

void ServiceBus::refuse(std::uint64_t id, const PolkitVerdict& verdict,
                        const CallerStanding& standing) {
    // Looked up again because the call may have been forgotten while the caller's standing was
    // being read.
    const auto found = m_pending.find(id);
    if (found == m_pending.end()) {
        return;
    }
    const PendingCall& pending = *found->second;
    const ServiceRefusal refusal =
        explainServiceRefusal(pending.action, verdict, pending.interactive, standing);
    // When the refusal says interaction is required, the D-Bus error for that is used so a client
    // can retry allowing a password dialog; otherwise access is denied.
    replyError(id,
               refusal.interactiveRequired ? SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED
                                           : SD_BUS_ERROR_ACCESS_DENIED,
               refusal.text);
}

// Null once the id has been forgotten, which every replying method checks before sending.
sd_bus_message* ServiceBus::callOf(std::uint64_t id) const {
    const auto found = m_pending.find(id);
    return found == m_pending.end() ? nullptr : found->second->call.get();
}

// The call is forgotten whether or not a reply could still be sent.
void ServiceBus::replyError(std::uint64_t id, const char* name, const std::string& message) {
    if (sd_bus_message* call = callOf(id)) {
        sd_bus_reply_method_errorf(call, name, "%s", message.c_str());
    }
    forget(id);
}

// Maps each result kind to a D-Bus answer: Done gives an empty return, Invalid and NotFound give
// InvalidArgs, NotSaved gives IOError, Busy gives LimitsExceeded, each with the result's message.
void ServiceBus::replyChange(std::uint64_t id, const TimeService::ChangeResult& result) {
    switch (result.kind) {
    case ChangeKind::Done:
        if (sd_bus_message* call = callOf(id)) {
            sd_bus_reply_method_return(call, "");
        }
        forget(id);
        return;
    case ChangeKind::Invalid:
    case ChangeKind::NotFound:
        replyError(id, SD_BUS_ERROR_INVALID_ARGS, result.message);
        return;
    case ChangeKind::NotSaved:
        replyError(id, SD_BUS_ERROR_IO_ERROR, result.message);
        return;
    case ChangeKind::Busy:
        replyError(id, SD_BUS_ERROR_LIMITS_EXCEEDED, result.message);
        return;
    }
}

// Built by hand because the outcome dictionary holds a nested Steps array; if the call is gone or
// no reply can be made, the call is only forgotten.
void ServiceBus::replyTestOutcome(std::uint64_t id, const TimeService::TestOutcome& outcome) {
    sd_bus_message* call = callOf(id);
    sd_bus_message* reply = nullptr;
    if (call == nullptr || sd_bus_message_new_method_return(call, &reply) < 0) {
        forget(id);
        return;
    }
    // Owning the reply releases it on every path, including the error reply below.
    const BusMessagePtr owned(reply);
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) {
        // Eight entries in one append; each value's C type must match its letter, such as the
        // 16-bit 'q' for offsetMilliseconds.
        r = sd_bus_message_append(reply, "{sv}{sv}{sv}{sv}{sv}{sv}{sv}{sv}", "Status", "i",
                                  static_cast<std::int32_t>(outcome.status), "Handled", "b",
                                  static_cast<int>(outcome.handled), "OffsetSeconds", "i",
                                  outcome.offsetSeconds, "OffsetMilliseconds", "q",
                                  outcome.offsetMilliseconds, "LocalClockBehind", "b",
                                  static_cast<int>(outcome.localClockBehind), "ReplyEvaluated", "b",
                                  static_cast<int>(outcome.replyEvaluated), "Offset", "d",
                                  outcome.offset, "Delay", "d", outcome.delay);
    }
    if (r >= 0) {
        r = appendString(reply, "ClockSetMessage", outcome.clockSetMessage);
    }
    // Steps is a dictionary entry holding a variant holding an array of (name, passed, elapsed ms,
    // detail) structs, so three containers are opened before the steps.
    if (r >= 0 && (r = sd_bus_message_open_container(reply, 'e', "sv")) >= 0 &&
        (r = sd_bus_message_append(reply, "s", "Steps")) >= 0 &&
        (r = sd_bus_message_open_container(reply, 'v', "a(sbus)")) >= 0 &&
        (r = sd_bus_message_open_container(reply, 'a', "(sbus)")) >= 0) {
        for (const QueryStepReport& step : outcome.steps) {
            if (r >= 0) {
                r = sd_bus_message_append(reply, "(sbus)", queryStepName(step.step),
                                          static_cast<int>(step.passed), step.elapsedMs,
                                          step.detail.c_str());
            }
        }
        // Closes the array, the variant and the entry, in that order; a failure stops the closing
        // and sends the error reply.
        for (int level = 0; level < 3 && r >= 0; ++level) {
            r = sd_bus_message_close_container(reply);
        }
    }
    if (r >= 0) {
        // Closes the outer a{sv} opened first.
        r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) {
        // With no bus given, sd_bus_send sends on the bus the reply was made for.
        sd_bus_send(nullptr, reply, nullptr);
    } else {
        sd_bus_reply_method_errorf(call, SD_BUS_ERROR_FAILED, "The outcome could not be sent.");
    }
    forget(id);
}

void ServiceBus::forget(std::uint64_t id) {
    const auto found = m_pending.find(id);
    if (found == m_pending.end()) {
        return;
    }
    // It may have ended inside its own check's or lookup's callback: its
    // parts go at the loop's next turn.
    m_retired.push_back(std::move(found->second));
    m_pending.erase(found);
    if (!m_retireTimer) {
        m_retireTimer = m_loop.addTimer(std::chrono::microseconds{0}, [this] {
            m_retireTimer.reset();
            m_retired.clear();
        });
    }
}

// Each method handler checks its arguments, then defers to authorize with the work to do once
// polkit agrees.
int ServiceBus::onUpdateNow(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept {
    auto* self = static_cast<ServiceBus*>(userdata);
    return guarded(error, [&] {
        return self->authorize(m, ServiceAction::UpdateNow, [self](std::uint64_t id) {
            // "Update PC Clock Now": started by a user, so a correction over
            // the limit is put as a question, which nobody here answers yes.
            // An update under way already counts for this one.
            if (!self->m_service.updateRunning()) {
                self->m_service.updateNow(true);
            }
            self->replyChange(id, {});
        });
    });
}

int ServiceBus::onSetServer(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept {
    auto* self = static_cast<ServiceBus*>(userdata);
    return guarded(error, [&] {
        ServerEdit edit;
        // Arguments are checked before polkit is asked, so a malformed dictionary is refused at
        // once without any dialog.
        if (std::string complaint = readServerEdit(m, edit); !complaint.empty()) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, complaint.c_str());
        }
        // The edit is copied into the action, since it runs later, after this handler has
        // returned.
        return self->authorize(m, ServiceAction::Configure, [self, edit](std::uint64_t id) {
            self->replyChange(id, self->m_service.setServer(edit));
        });
    });
}

int ServiceBus::onRemoveServer(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept {
    auto* self = static_cast<ServiceBus*>(userdata);
    return guarded(error, [&] {
        const char* name = nullptr;
        // The name is copied into the action's own std::string before authorization.
        if (sd_bus_message_read(m, "s", &name) < 0 || name == nullptr) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS,
                                    "A server name was expected.");
        }
        return self->authorize(m, ServiceAction::Configure,
                               [self, key = std::string(name)](std::uint64_t id) {
                                   self->replyChange(id, self->m_service.removeServer(key));
                               });
    });
}

// Checks the server like SetServer, but the answer is the test's outcome dictionary rather than an
// empty return.
int ServiceBus::onTestServer(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept {
    auto* self = static_cast<ServiceBus*>(userdata);
    return guarded(error, [&] {
        ServerEdit edit;
        if (std::string complaint = readServerEdit(m, edit); !complaint.empty()) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, complaint.c_str());
        }
        return self->authorize(m, ServiceAction::Configure, [self, edit](std::uint64_t id) {
            TimeService::TestStart start = self->m_service.testServer(
                edit, [self, id](const TimeService::TestOutcome& outcome) {
                    self->replyTestOutcome(id, outcome);
                });
            // With no test started, the result explaining why is sent as a change result at once.
            if (!start.test) {
                self->replyChange(id, start.result);
                return;
            }
            // Answered when the test ends; a call forgotten earlier withdraws it.
            const auto found = self->m_pending.find(id);
            if (found != self->m_pending.end()) {
                found->second->test = std::move(start.test);
            }
        });
    });
}

// Shared by both settings sections: the dictionary is read once over the current values to refuse
// bad input before polkit, and again after authorization.
template <typename Section, typename Get, typename Set>
int ServiceBus::setSection(sd_bus_message* m, sd_bus_error* error,
                           std::string (*read)(sd_bus_message*, Section&), Get get, Set set) {
    return guarded(error, [&] {
        // What is not given stays as it is.
        Section section = get();
        if (std::string complaint = read(m, section); !complaint.empty()) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, complaint.c_str());
        }
        return authorize(m, ServiceAction::Configure, [this, read, get, set](std::uint64_t id) {
            // Read again over the section in effect now, which may have
            // changed while polkit was asked.
            Section now = get();
            sd_bus_message* call = callOf(id);
            // The kept call is rewound to its start and read over the values in effect now; for
            // example, a request giving only HistoryLength keeps a LogErrors changed by another
            // client while polkit was being asked.
            if (call == nullptr || sd_bus_message_rewind(call, 1) < 0 || !read(call, now).empty()) {
                replyError(id, SD_BUS_ERROR_INVALID_ARGS, "The settings could not be read.");
                return;
            }
            replyChange(id, set(now));
        });
    });
}

int ServiceBus::onSetUpdateSettings(sd_bus_message* m, void* userdata,
                                    sd_bus_error* error) noexcept {
    auto* self = static_cast<ServiceBus*>(userdata);
    TimeService& service = self->m_service;
    // The get and set lambdas reach the TimeService through the reference captured here.
    return self->setSection<UpdateSettings>(
        m, error, &readUpdateSettings, [&service] { return service.updateSettings(); },
        [&service](const UpdateSettings& s) { return service.setUpdateSettings(s); });
}

int ServiceBus::onSetLogSettings(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept {
    auto* self = static_cast<ServiceBus*>(userdata);
    TimeService& service = self->m_service;
    return self->setSection<LogSettings>(
        m, error, &readLogSettings, [&service] { return service.logSettings(); },
        [&service](const LogSettings& s) { return service.setLogSettings(s); });
}

// Clearing is authorized as a Configure action, like the settings methods.
int ServiceBus::onClearStatistics(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept {
    auto* self = static_cast<ServiceBus*>(userdata);
    return guarded(error, [&] {
        return self->authorize(m, ServiceAction::Configure, [self](std::uint64_t id) {
            self->replyChange(id, self->m_service.clearStatistics());
        });
    });
}

int ServiceBus::onClearEvents(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept {
    auto* self = static_cast<ServiceBus*>(userdata);
    return guarded(error, [&] {
        return self->authorize(m, ServiceAction::Configure, [self](std::uint64_t id) {
            self->replyChange(id, self->m_service.clearEvents());
        });
    });
}

} // namespace quorvex::cli
