/*
 * Converts between the time service's bus values and the program's records. Reading first strips
 * any QDBusVariant wrapper with unwrapped. It then either streams a still-marshalled QDBusArgument
 * or takes QVariant's own map or list. Each field is read through take, which leaves the field as
 * it was when its key is absent and clamps integers into the field's range. Writing builds plain
 * QVariantMaps of ints, bools and strings, and keys that a from-function does not name are
 * ignored.
 */
#include "app/service_dictionaries.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <algorithm>
#include <limits>

namespace quorvex::ui {

namespace {

// A property's value as Get or PropertiesChanged hand it over.
QVariant unwrapped(const QVariant& value) {
    // Only a value whose type is exactly QDBusVariant is opened; anything else, a QDBusArgument
    // included, passes through unchanged.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        return value.value<QDBusVariant>().variant();
    }
    return value;
}

// A QDBusArgument is a value QtDBus left marshalled, which has to be read with the >> operators
// rather than QVariant's conversions.
bool isArgument(const QVariant& value) {
    return value.userType() == qMetaTypeId<QDBusArgument>();
}

// An absent key leaves into unchanged, so a record keeps its defaults. T picks the branch at
// compile time: strings and bools always take the converted value, while numbers change into only
// when the conversion succeeds.
template <typename T> void take(const QVariantMap& map, const char* key, T& into) {
    const auto found = map.constFind(QLatin1String(key));
    if (found == map.constEnd()) {
        return;
    }
    const QVariant value = unwrapped(*found);
    if constexpr (std::is_same_v<T, std::string>) {
        into = value.toString().toStdString();
        return;
    } else if constexpr (std::is_same_v<T, bool>) {
        into = value.toBool();
        return;
    } else if constexpr (std::is_floating_point_v<T>) {
        bool converted = false;
        const double number = value.toDouble(&converted);
        if (converted) {
            into = number;
        }
    } else if constexpr (std::is_signed_v<T>) {
        bool converted = false;
        const qlonglong number = value.toLongLong(&converted);
        if (converted) {
            // Out-of-range values are clamped rather than wrapped: 40000 read into an int16_t
            // gives 32767, and -70000 gives -32768.
            into = static_cast<T>(std::clamp<qlonglong>(number, std::numeric_limits<T>::min(),
                                                        std::numeric_limits<T>::max()));
        }
    } else {
        bool converted = false;
        const qulonglong number = value.toULongLong(&converted);
        if (converted) {
            // Only the upper bound needs clamping here: 5000000000 read into a uint32_t gives
            // 4294967295.
            into = static_cast<T>(std::min<qulonglong>(number, std::numeric_limits<T>::max()));
        }
    }
}

// A flag the service gives as a boolean, kept as the record's 0 or 1.
void takeFlag(const QVariantMap& map, const char* key, std::int32_t& into) {
    // The current value seeds the bool, so an absent key keeps the flag, and any nonzero stored
    // value counts as set.
    bool flag = into != 0;
    take(map, key, flag);
    // Normalises the flag to exactly 0 or 1: a stored 5 with the key absent becomes 1.
    into = flag ? 1 : 0;
}

void takeFlag(const QVariantMap& map, const char* key, std::uint32_t& into) {
    bool flag = into != 0;
    take(map, key, flag);
    into = flag ? 1 : 0;
}

} // namespace

QVariant plainValue(const QVariant& value) {
    return unwrapped(value);
}

// A marshalled a{sv} is streamed into a map; any other value goes through QVariant::toMap, which
// gives an empty map for a value that is not one.
QVariantMap dictionaryOf(const QVariant& value) {
    const QVariant inner = unwrapped(value);
    if (isArgument(inner)) {
        QVariantMap map;
        inner.value<QDBusArgument>() >> map;
        return map;
    }
    return inner.toMap();
}

// Starts from a default ServerRecord, so keys the service leaves out keep their defaults;
// IgnoreQuality and NTS arrive as booleans and are stored as 0 or 1.
ServerRecord serverFromDictionary(const QVariantMap& dictionary) {
    ServerRecord record;
    take(dictionary, "ServerName", record.ServerName);
    take(dictionary, "ServerAddress", record.ServerAddress);
    take(dictionary, "Priority", record.Priority);
    take(dictionary, "Timeout", record.Timeout);
    take(dictionary, "RetryCount", record.RetryCount);
    takeFlag(dictionary, "IgnoreQuality", record.IgnoreQuality);
    takeFlag(dictionary, "NTS", record.NTS);
    take(dictionary, "NtsKePort", record.NtsKePort);
    take(dictionary, "NtsCaFile", record.NtsCaFile);
    take(dictionary, "LastSuccessful", record.LastSuccessful);
    take(dictionary, "NumberOfAttempts", record.NumberOfAttempts);
    take(dictionary, "NumberOfSuccess", record.NumberOfSuccess);
    return record;
}

// Integers go out as int and flags as bool; LastSuccessful and the attempt counters are never
// included. The map has seven keys without the NTS settings and nine with them.
QVariantMap dictionaryFromServer(const ServerRecord& server, bool withNtsSettings) {
    QVariantMap map{
        {QStringLiteral("ServerName"), QString::fromStdString(server.ServerName)},
        {QStringLiteral("ServerAddress"), QString::fromStdString(server.ServerAddress)},
        {QStringLiteral("Priority"), static_cast<int>(server.Priority)},
        {QStringLiteral("Timeout"), static_cast<int>(server.Timeout)},
        {QStringLiteral("RetryCount"), static_cast<int>(server.RetryCount)},
        {QStringLiteral("IgnoreQuality"), server.IgnoreQuality != 0},
        {QStringLiteral("NTS"), server.NTS != 0},
    };
    if (withNtsSettings) {
        map.insert(QStringLiteral("NtsKePort"), static_cast<int>(server.NtsKePort));
        map.insert(QStringLiteral("NtsCaFile"), QString::fromStdString(server.NtsCaFile));
    }
    return map;
}

// Accepts a still-marshalled aa{sv}, read element by element, or an already-demarshalled list
// whose entries each go through dictionaryOf; both keep the order. Any other value gives an empty
// list.
std::vector<ServerRecord> serversFrom(const QVariant& value) {
    std::vector<ServerRecord> servers;
    const QVariant inner = unwrapped(value);
    if (isArgument(inner)) {
        const QDBusArgument argument = inner.value<QDBusArgument>();
        // beginArray and endArray must bracket the reads, and each element is read as one a{sv}.
        argument.beginArray();
        while (!argument.atEnd()) {
            QVariantMap map;
            argument >> map;
            servers.push_back(serverFromDictionary(map));
        }
        argument.endArray();
        return servers;
    }
    for (const QVariant& entry : inner.toList()) {
        servers.push_back(serverFromDictionary(dictionaryOf(entry)));
    }
    return servers;
}

UpdateSettings updateSettingsFromDictionary(const QVariantMap& dictionary) {
    UpdateSettings settings;
    take(dictionary, "TimeValueName", settings.TimeValueName);
    takeFlag(dictionary, "IgnoreLargeCorrections", settings.IgnoreLargeCorrections);
    take(dictionary, "DesiredAccuracy", settings.DesiredAccuracy);
    take(dictionary, "FixedInterval", settings.FixedInterval);
    take(dictionary, "MaxCorrectionSize", settings.MaxCorrectionSize);
    take(dictionary, "BufferLength", settings.BufferLength);
    take(dictionary, "SafetyFactor", settings.SafetyFactor);
    take(dictionary, "MaxUpdate", settings.MaxUpdate);
    take(dictionary, "MaxInterval", settings.MaxInterval);
    takeFlag(dictionary, "SynchronizeOnStartup", settings.SynchronizeOnStartup);
    take(dictionary, "ConstUpdate", settings.ConstUpdate);
    take(dictionary, "StepThreshold", settings.StepThreshold);
    // An absent or empty TimeValueName falls back to "Hours" before updateUnitSeconds runs, so
    // that call always sees a name.
    if (settings.TimeValueName.empty()) {
        settings.TimeValueName = "Hours";
    }
    settings.updateUnitSeconds();
    return settings;
}

QVariantMap dictionaryFromUpdateSettings(const UpdateSettings& settings) {
    return {
        {QStringLiteral("DesiredAccuracy"), settings.DesiredAccuracy},
        {QStringLiteral("FixedInterval"), settings.FixedInterval},
        {QStringLiteral("MaxCorrectionSize"), settings.MaxCorrectionSize},
        {QStringLiteral("BufferLength"), settings.BufferLength},
        {QStringLiteral("SafetyFactor"), settings.SafetyFactor},
        {QStringLiteral("MaxUpdate"), settings.MaxUpdate},
        {QStringLiteral("MaxInterval"), settings.MaxInterval},
        {QStringLiteral("StepThreshold"), settings.StepThreshold},
        {QStringLiteral("TimeValueName"), QString::fromStdString(settings.TimeValueName)},
        {QStringLiteral("IgnoreLargeCorrections"), settings.IgnoreLargeCorrections != 0},
        {QStringLiteral("ConstUpdate"), settings.ConstUpdate},
        {QStringLiteral("SynchronizeOnStartup"), settings.SynchronizeOnStartup != 0},
    };
}

// The service's HistoryLength and LogErrors keys fill historyDays and loggingEnabled; absent keys
// keep 7 and true.
LogSettings logSettingsFromDictionary(const QVariantMap& dictionary) {
    LogSettings settings;
    take(dictionary, "HistoryLength", settings.historyDays);
    take(dictionary, "LogErrors", settings.loggingEnabled);
    return settings;
}

QVariantMap dictionaryFromLogSettings(const LogSettings& settings) {
    return {{QStringLiteral("HistoryLength"), settings.historyDays},
            {QStringLiteral("LogErrors"), settings.loggingEnabled}};
}

DriftFigures statisticsFromDictionary(const QVariantMap& dictionary) {
    DriftFigures figures;
    take(dictionary, "StartTime", figures.StartTime);
    take(dictionary, "EndTime", figures.EndTime);
    take(dictionary, "DriftMsecs", figures.DriftMsecs);
    take(dictionary, "NumberOfCorrections", figures.NumberOfCorrections);
    take(dictionary, "LastDriftSecs", figures.LastDriftSecs);
    take(dictionary, "LastDriftMilliSecs", figures.LastDriftMilliSecs);
    take(dictionary, "NumberOfFailures", figures.NumberOfFailures);
    take(dictionary, "NumberOfAttempts", figures.NumberOfAttempts);
    take(dictionary, "UpdateSpan", figures.UpdateSpan);
    return figures;
}

UpdateOutcome outcomeFromDictionary(const QVariantMap& dictionary) {
    UpdateOutcome outcome;
    take(dictionary, "Sequence", outcome.sequence);
    take(dictionary, "Succeeded", outcome.succeeded);
    take(dictionary, "Time", outcome.utcSeconds);
    take(dictionary, "ServerName", outcome.serverName);
    take(dictionary, "OffsetMs", outcome.offsetMs);
    take(dictionary, "ClockSet", outcome.clockSet);
    take(dictionary, "CorrectionRefused", outcome.correctionRefused);
    take(dictionary, "UserStarted", outcome.userStarted);
    take(dictionary, "ClockRefused", outcome.clockRefused);
    return outcome;
}

// Only a marshalled a(xx) is read; any other shape gives an empty history. Each element is a
// structure of two 64-bit integers, the time first and then the offset in milliseconds.
std::vector<DriftSample> driftHistoryFrom(const QVariant& value) {
    std::vector<DriftSample> samples;
    const QVariant inner = unwrapped(value);
    if (!isArgument(inner)) {
        return samples;
    }
    const QDBusArgument argument = inner.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        qlonglong when = 0;
        qlonglong offsetMs = 0;
        // beginStructure and endStructure around each pair leave the argument at the next array
        // element.
        argument.beginStructure();
        argument >> when >> offsetMs;
        argument.endStructure();
        samples.push_back({when, offsetMs});
    }
    argument.endArray();
    return samples;
}

// A marshalled as is streamed into a list; any other value goes through QVariant's own string-list
// conversion.
QStringList linesFrom(const QVariant& value) {
    const QVariant inner = unwrapped(value);
    if (isArgument(inner)) {
        QStringList lines;
        inner.value<QDBusArgument>() >> lines;
        return lines;
    }
    return inner.toStringList();
}

} // namespace quorvex::ui
