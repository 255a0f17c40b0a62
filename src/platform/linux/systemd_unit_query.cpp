// org.freedesktop.DBus.NameHasOwner and org.freedesktop.systemd1.Manager's
// GetUnitFileState and GetUnit, all of which systemd answers to anyone.

#include "platform/linux/systemd_unit_query.h"

#include <string_view>

namespace quorvex {

namespace {

constexpr const char* Systemd = "org.freedesktop.systemd1";
constexpr const char* SystemdPath = "/org/freedesktop/systemd1";
constexpr const char* Manager = "org.freedesktop.systemd1.Manager";

// A call that never starts its destination: asking must not bring up a
// service that is not running (timesyncd's name is activatable).
BusMessagePtr newCall(sd_bus* bus, const char* service, const char* path, const char* interface,
                      const char* member) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, service, path, interface, member) < 0) {
        return nullptr;
    }
    BusMessagePtr call(m);
    // Auto-start is switched off after the pointer owns the message, so a name with no owner is
    // answered as such instead of being activated; getProperty may switch it back on.
    sd_bus_message_set_auto_start(m, 0);
    return call;
}

} // namespace

std::optional<bool> nameHasOwner(sd_bus* bus, const char* name, const std::stop_token& stop) {
    const BusMessagePtr call = newCall(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner");
    // A failed build gives empty, not false, so callers can tell "not owned" from "could not ask".
    if (!call || sd_bus_message_append(call.get(), "s", name) < 0) {
        return std::nullopt;
    }
    // Without a reply, whether from a bus error, the timeout or a stop request, the answer stays
    // unknown.
    const BusCallResult result = callAndWait(bus, call.get(), QueryTimeoutUs, stop);
    int owned = 0;
    // The D-Bus boolean is read into an int, and any nonzero value counts as owned.
    if (!result.reply || sd_bus_message_read(result.reply.get(), "b", &owned) < 0) {
        return std::nullopt;
    }
    return owned != 0;
}

std::optional<std::string> unitFileState(sd_bus* bus, const char* unit,
                                         const std::stop_token& stop) {
    const BusMessagePtr call = newCall(bus, Systemd, SystemdPath, Manager, "GetUnitFileState");
    if (!call || sd_bus_message_append(call.get(), "s", unit) < 0) {
        return std::nullopt;
    }
    const BusCallResult result = callAndWait(bus, call.get(), QueryTimeoutUs, stop);
    const char* state = nullptr;
    if (!result.reply || sd_bus_message_read(result.reply.get(), "s", &state) < 0 ||
        state == nullptr) {
        return std::nullopt;
    }
    // This copy is needed because state points into the reply, which is released when result
    // leaves scope.
    return std::string(state);
}

bool unitUsable(const std::optional<std::string>& fileState) {
    // No answer and an empty string both mean not usable.
    if (!fileState || fileState->empty()) {
        return false;
    }
    const std::string_view state = *fileState;
    // starts_with catches both "masked" and "masked-runtime", so "enabled", "static" or "disabled"
    // give true while "masked-runtime" gives false.
    return !state.starts_with("masked") && state != "bad";
}

bool unitRuns(sd_bus* bus, const char* unit, const std::stop_token& stop) {
    const BusMessagePtr call = newCall(bus, Systemd, SystemdPath, Manager, "GetUnit");
    if (!call || sd_bus_message_append(call.get(), "s", unit) < 0) {
        return false;
    }
    // GetUnit maps the unit name to its object path, which only a loaded unit has; ActiveState is
    // then read from that path.
    const BusCallResult loaded = callAndWait(bus, call.get(), QueryTimeoutUs, stop);
    const char* path = nullptr;
    // NoSuchUnit: systemd has not loaded it, so it does not run.
    if (!loaded.reply || sd_bus_message_read(loaded.reply.get(), "o", &path) < 0 ||
        path == nullptr) {
        return false;
    }
    const std::string unitPath = path;
    const BusMessagePtr reply = getProperty(bus, Systemd, unitPath.c_str(),
                                            "org.freedesktop.systemd1.Unit", "ActiveState", stop);
    const char* state = nullptr;
    // Properties.Get answers with a variant, so the read enters "v" and takes the "s" inside it.
    if (!reply || sd_bus_message_read(reply.get(), "v", "s", &state) < 0 || state == nullptr) {
        return false;
    }
    const std::string_view active = state;
    // For example, "activating" gives true, while "deactivating", "inactive" and "failed" give
    // false.
    return active == "active" || active == "activating" || active == "reloading";
}

BusMessagePtr getProperty(sd_bus* bus, const char* service, const char* path, const char* interface,
                          const char* name, const std::stop_token& stop, bool startService) {
    const BusMessagePtr call =
        newCall(bus, service, path, "org.freedesktop.DBus.Properties", "Get");
    if (!call || sd_bus_message_append(call.get(), "ss", interface, name) < 0) {
        return nullptr;
    }
    // This overrides newCall's default, so only a caller passing startService lets the bus
    // activate the service.
    sd_bus_message_set_auto_start(call.get(), startService ? 1 : 0);
    BusCallResult result = callAndWait(bus, call.get(), QueryTimeoutUs, stop);
    // The reply is moved out of result to outlive it; it is null when building, sending or waiting
    // failed.
    return std::move(result.reply);
}

} // namespace quorvex
