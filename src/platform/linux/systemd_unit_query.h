#pragma once
// Read-only questions to the system bus and to systemd's manager on it: who
// owns a bus name, whether a unit is installed, whether it runs. None of them
// starts anything (no bus activation), and each waits at most a few seconds.

#include "platform/linux/bus_call.h"

#include <optional>
#include <stop_token>
#include <string>
#include <systemd/sd-bus.h>

namespace quorvex {

// How long one of these questions may wait for its answer, µs.
inline constexpr std::uint64_t QueryTimeoutUs = 3'000'000;

// Whether a program owns name on bus; empty when the bus did not say.
std::optional<bool> nameHasOwner(sd_bus* bus, const char* name, const std::stop_token& stop);

// A unit file's state as systemd tells it ("enabled", "disabled", "static",
// "masked"); empty when there is no such unit file, or no systemd to ask.
std::optional<std::string> unitFileState(sd_bus* bus, const char* unit,
                                         const std::stop_token& stop);

// Whether a unit is installed and may be started: its file is there and not masked.
bool unitUsable(const std::optional<std::string>& fileState);

// Whether a loaded unit runs or is on its way up ("active", "activating",
// "reloading"); false for a unit systemd has not loaded.
bool unitRuns(sd_bus* bus, const char* unit, const std::stop_token& stop);

// One property through org.freedesktop.DBus.Properties.Get; the reply sits
// at the variant. Null when there is none. startService: let the bus start a
// service that starts on demand (timedated); otherwise one not running is
// left alone.
BusMessagePtr getProperty(sd_bus* bus, const char* service, const char* path, const char* interface,
                          const char* name, const std::stop_token& stop, bool startService = false);

} // namespace quorvex
