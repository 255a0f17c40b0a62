// systemd-timedated over sd-bus, asynchronous calls waited for in StopWait.

#include "platform/linux/timedated_client.h"

#include "platform/linux/bus_call.h"
#include "platform/linux/system_bus.h"
#include "platform/process_environment.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quorvex {

using namespace std::chrono;

namespace {

constexpr const char* Service = "org.freedesktop.timedate1";
constexpr const char* Path = "/org/freedesktop/timedate1";
constexpr const char* Interface = "org.freedesktop.timedate1";

// How long a call may wait for timedated, µs. A password dialog may stand open
// for minutes; a call that asks nobody is answered within moments.
constexpr std::uint64_t InteractiveTimeoutUs = 600'000'000;
constexpr std::uint64_t QuietTimeoutUs = 25'000'000;
// While the NTP unit stops, the property is read again this often besides
// when timedated says it changed (a missed signal costs at most this).
constexpr milliseconds NtpRereadInterval{1000};

std::string errnoText(int error) {
    return std::strerror(error < 0 ? -error : error);
}

ClockSetResult toSetResult(const BusCallResult& call) {
    using enum ClockSetOutcome;
    if (call.cancelled) {
        return {Failed, "withdrawn"};
    }
    if (call.systemError != 0) {
        // No bus, or a bus that went away: nobody there to set the time.
        return {NoWay, errnoText(call.systemError)};
    }
    const std::string& name = call.errorName;
    if (name.empty()) {
        return {};
    }
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.UnknownObject" ||
        name == "org.freedesktop.DBus.Error.Disconnected") {
        return {NoWay, call.errorMessage};
    }
    if (name == "org.freedesktop.DBus.Error.InvalidArgs" || name == "System.Error.EINVAL") {
        return {TimeRejected, call.errorMessage};
    }
    if (name == "org.freedesktop.timedate1.AutomaticTimeSyncEnabled") {
        return {AutomaticSyncOn, call.errorMessage};
    }
    // Also the answer to a call that allowed a dialog when no password agent
    // took the question: polkit then gives the challenge back unasked.
    if (name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") {
        return {PasswordNeeded, call.errorMessage};
    }
    if (name == "org.freedesktop.PolicyKit1.Error.Cancelled" ||
        name == "org.freedesktop.DBus.Error.AuthFailed") {
        return {Dismissed, call.errorMessage};
    }
    if (name == "org.freedesktop.DBus.Error.AccessDenied" ||
        name == "org.freedesktop.PolicyKit1.Error.NotAuthorized") {
        return {NotAuthorised, call.errorMessage};
    }
    return {Failed, call.errorMessage.empty() ? name : call.errorMessage};
}

BusMessagePtr newCall(sd_bus* bus, const char* interface, const char* member) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, Service, Path, interface, member) < 0) {
        return nullptr;
    }
    return BusMessagePtr(m);
}

// A connection for one call: interactive lets polkit bring up its dialog,
// only for calls the user started.
SdBusPtr connect(const std::optional<std::string>& address, bool interactive,
                 BusCallResult& failed) {
    int error = 0;
    SdBusPtr bus = connectSystemBus(address, error);
    if (!bus) {
        failed.systemError = error < 0 ? error : -EIO;
        return nullptr;
    }
    sd_bus_set_allow_interactive_authorization(bus.get(), interactive ? 1 : 0);
    return bus;
}

// Reads a boolean property on bus: empty when timedated does not answer.
std::optional<bool> readBool(sd_bus* bus, const char* property, const std::stop_token& stop) {
    const BusMessagePtr get = newCall(bus, "org.freedesktop.DBus.Properties", "Get");
    if (!get || sd_bus_message_append(get.get(), "ss", Interface, property) < 0) {
        return std::nullopt;
    }
    const BusCallResult result = callAndWait(bus, get.get(), QuietTimeoutUs, stop);
    int on = 0;
    if (!result.reply || sd_bus_message_read(result.reply.get(), "v", "b", &on) < 0) {
        return std::nullopt;
    }
    return on != 0;
}

std::optional<bool> readNtp(sd_bus* bus, const std::stop_token& stop) {
    return readBool(bus, "NTP", stop);
}

int onPropertiesChanged(sd_bus_message*, void* userdata, sd_bus_error*) {
    *static_cast<bool*>(userdata) = true;
    return 0;
}

} // namespace

TimedatedClient::TimedatedClient(std::optional<std::string> busAddress,
                                 GroupMembershipCheck inGroup)
    : m_busAddress(std::move(busAddress)), m_inGroup(std::move(inGroup)) {}

std::optional<bool> TimedatedClient::memberOfQuorvex() {
    return CallerStanding::userInGroup(::getuid(), ProcessEnvironment::TrustedGroup);
}

ClockSetResult TimedatedClient::setTimeRelative(microseconds offset,
                                                const ClockSetRequest& request) {
    BusCallResult result;
    if (const SdBusPtr bus = connect(m_busAddress, request.interactive, result)) {
        const BusMessagePtr call = newCall(bus.get(), Interface, "SetTime");
        if (!call || sd_bus_message_append(call.get(), "xbb", offset.count(), 1,
                                           request.interactive ? 1 : 0) < 0) {
            return {ClockSetOutcome::Failed, "could not build the call"};
        }
        result =
            callAndWait(bus.get(), call.get(),
                        request.interactive ? InteractiveTimeoutUs : QuietTimeoutUs, request.stop);
    }
    const ClockSetResult refused = toSetResult(result);
    if (refused.outcome != ClockSetOutcome::NotAuthorised &&
        refused.outcome != ClockSetOutcome::PasswordNeeded) {
        return refused;
    }
    // polkit weighs the group and the session; so do the words for its no.
    const CallerStanding standing = CallerStanding::read(
        m_busAddress, ::getpid(), m_inGroup ? m_inGroup() : std::nullopt, request.stop);
    return explainSetTimeRefusal(refused, request.interactive, standing);
}

ClockSetResult TimedatedClient::disableNtp(const ClockSetRequest& request, milliseconds stopLimit) {
    BusCallResult result;
    const SdBusPtr bus = connect(m_busAddress, request.interactive, result);
    if (!bus) {
        return toSetResult(result);
    }
    // Listening before the call, so that the change that follows it is not missed.
    bool changed = false;
    sd_bus_slot* rawSlot = nullptr;
    sd_bus_match_signal(bus.get(), &rawSlot, Service, Path, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", onPropertiesChanged, &changed);
    const BusSlotPtr match(rawSlot);
    const BusMessagePtr call = newCall(bus.get(), Interface, "SetNTP");
    if (!call || sd_bus_message_append(call.get(), "bb", 0, request.interactive ? 1 : 0) < 0) {
        return {ClockSetOutcome::Failed, "could not build the call"};
    }
    result = callAndWait(bus.get(), call.get(),
                         request.interactive ? InteractiveTimeoutUs : QuietTimeoutUs, request.stop);
    ClockSetResult off = toSetResult(result);
    if (!off.set()) {
        if (off.outcome == ClockSetOutcome::PasswordNeeded && request.interactive) {
            off.outcome = ClockSetOutcome::NoPasswordAgent;
        }
        return off;
    }

    // Switched off, but the unit may still be stopping: wait for the property.
    const auto limit = steady_clock::now() + stopLimit;
    while (true) {
        changed = false;
        const std::optional<bool> on = readNtp(bus.get(), request.stop);
        if (request.stop.stop_requested()) {
            return {ClockSetOutcome::Failed, "withdrawn"};
        }
        // An unreadable property says nothing either way: the next set tells.
        if (!on || !*on) {
            return {};
        }
        if (steady_clock::now() >= limit) {
            return {ClockSetOutcome::AutomaticSyncOn,
                    "the system's time synchronisation was still on " +
                        std::to_string(ceil<seconds>(stopLimit).count()) +
                        " s after it was switched off"};
        }
        const auto reread = std::min(limit, steady_clock::now() + NtpRereadInterval);
        switch (processUntil(
            bus.get(), [&] { return changed; }, reread, request.stop)) {
        case BusWaitResult::Cancelled:
            return {ClockSetOutcome::Failed, "withdrawn"};
        case BusWaitResult::Failed:
            return {};
        case BusWaitResult::Done:
        case BusWaitResult::TimedOut:
            break;
        }
    }
}

ClockSetResult TimedatedClient::enableNtp(const ClockSetRequest& request) {
    BusCallResult result;
    if (const SdBusPtr bus = connect(m_busAddress, request.interactive, result)) {
        const BusMessagePtr call = newCall(bus.get(), Interface, "SetNTP");
        if (!call || sd_bus_message_append(call.get(), "bb", 1, request.interactive ? 1 : 0) < 0) {
            return {ClockSetOutcome::Failed, "could not build the call"};
        }
        result =
            callAndWait(bus.get(), call.get(),
                        request.interactive ? InteractiveTimeoutUs : QuietTimeoutUs, request.stop);
    }
    ClockSetResult on = toSetResult(result);
    if (on.outcome == ClockSetOutcome::PasswordNeeded && request.interactive) {
        on.outcome = ClockSetOutcome::NoPasswordAgent;
    }
    return on;
}

std::optional<bool> TimedatedClient::ntpSynchronized(std::stop_token stop) {
    BusCallResult failed;
    const SdBusPtr bus = connect(m_busAddress, false, failed);
    return bus ? readBool(bus.get(), "NTPSynchronized", stop) : std::nullopt;
}

std::optional<bool> TimedatedClient::ntpEnabled(std::stop_token stop) {
    BusCallResult failed;
    const SdBusPtr bus = connect(m_busAddress, false, failed);
    return bus ? readNtp(bus.get(), stop) : std::nullopt;
}

} // namespace quorvex
