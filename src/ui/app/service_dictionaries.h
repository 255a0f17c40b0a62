#pragma once
// The time service's values on the bus, as the program's own records: its
// dictionaries (a{sv}, keyed by the names of the stored values) and arrays,
// read leniently (a missing key keeps the record's default, a number of
// another width still counts), and written with the types the service's
// interface gives each key.

#include "app/service_front.h"
#include "config/drift_history.h"
#include "config/drift_statistics.h"
#include "config/server_record.h"
#include "config/update_settings.h"
#include "engine/last_update.h"

#include <QVariant>
#include <QVariantMap>
#include <vector>

namespace quorvex::ui {

// A value as it stands, whether QtDBus gave it plain or wrapped in a variant.
QVariant plainValue(const QVariant& value);
// A dictionary as a map, whether QtDBus gave it as a map or still marshalled.
QVariantMap dictionaryOf(const QVariant& value);

ServerRecord serverFromDictionary(const QVariantMap& dictionary);
// The keys SetServer takes; NtsKePort and NtsCaFile only withNtsSettings
// (those of a server the list has, so that a change keeps them).
QVariantMap dictionaryFromServer(const ServerRecord& server, bool withNtsSettings);
// "Servers": aa{sv}, in the list's order.
std::vector<ServerRecord> serversFrom(const QVariant& value);

UpdateSettings updateSettingsFromDictionary(const QVariantMap& dictionary);
QVariantMap dictionaryFromUpdateSettings(const UpdateSettings& settings);

LogSettings logSettingsFromDictionary(const QVariantMap& dictionary);
QVariantMap dictionaryFromLogSettings(const LogSettings& settings);

DriftFigures statisticsFromDictionary(const QVariantMap& dictionary);
UpdateOutcome outcomeFromDictionary(const QVariantMap& dictionary);
// "DriftHistory": a(xx), oldest first.
std::vector<DriftSample> driftHistoryFrom(const QVariant& value);
// "Events": as.
QStringList linesFrom(const QVariant& value);

} // namespace quorvex::ui
