// systemd-timedated over sd-bus, asynchronous calls waited for in StopWait.

#include "platform/linux/timedated_client.h"

#include "platform/linux/system_bus.h"
#include "platform/posix/stop_wait.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <systemd/sd-bus.h>
#include <time.h>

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

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotDeleter {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotDeleter>;

std::string errnoText(int error) {
    return std::strerror(error < 0 ? -error : error);
}

// The outcome of one call: the reply, or why there is none.
struct CallResult {
    MessagePtr reply;      // set when the method returned
    std::string errorName; // a D-Bus error the service (or the bus) answered with
    std::string errorMessage;
    int systemError = 0; // the connection failed (negative errno)
    bool cancelled = false;
};

int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* result = static_cast<CallResult*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(m);
        result->errorName = error != nullptr && error->name != nullptr ? error->name : "";
        result->errorMessage = error != nullptr && error->message != nullptr ? error->message : "";
        if (result->errorName.empty()) {
            result->systemError = -EIO;
        }
    } else {
        result->reply.reset(sd_bus_message_ref(m));
    }
    return 1;
}

// Sends the call and waits for its reply, a stop request or the timeout.
CallResult call(const std::optional<std::string>& address,
                sd_bus_message* (*build)(sd_bus*, const void*), const void* args, bool interactive,
                std::uint64_t timeoutUs, const std::stop_token& stop) {
    CallResult result;
    // A request withdrawn already does not reach the bus at all.
    if (stop.stop_requested()) {
        result.cancelled = true;
        return result;
    }
    int error = 0;
    const SdBusPtr bus = connectSystemBus(address, error);
    if (!bus) {
        result.systemError = error < 0 ? error : -EIO;
        return result;
    }
    // Lets polkit bring up its dialog; only for calls the user started.
    sd_bus_set_allow_interactive_authorization(bus.get(), interactive ? 1 : 0);
    const MessagePtr message(build(bus.get(), args));
    if (!message) {
        result.systemError = -ENOMEM;
        return result;
    }
    sd_bus_slot* rawSlot = nullptr;
    error = sd_bus_call_async(bus.get(), &rawSlot, message.get(), onReply, &result, timeoutUs);
    const SlotPtr slot(rawSlot);
    if (error < 0) {
        result.systemError = error;
        return result;
    }

    StopWait waiter;
    bool answered = false;
    while (!answered) {
        const int processed = sd_bus_process(bus.get(), nullptr);
        if (processed < 0) {
            result.systemError = processed;
            return result;
        }
        answered = result.reply || !result.errorName.empty() || result.systemError != 0;
        if (answered || processed > 0) {
            continue;
        }
        std::uint64_t wakeUs = UINT64_MAX; // CLOCK_MONOTONIC, µs
        sd_bus_get_timeout(bus.get(), &wakeUs);
        StopWait::Deadline deadline;
        if (wakeUs != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const std::int64_t nowUs =
                static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
            deadline =
                steady_clock::now() +
                microseconds{std::max<std::int64_t>(0, static_cast<std::int64_t>(wakeUs) - nowUs)};
        }
        const int events = sd_bus_get_events(bus.get());
        std::string waitError;
        switch (waiter.wait(sd_bus_get_fd(bus.get()), static_cast<short>(events < 0 ? 0 : events),
                            deadline, stop, waitError)) {
        case WaitResult::Cancelled:
            result.cancelled = true;
            return result;
        case WaitResult::Failed:
            result.systemError = -EIO;
            return result;
        case WaitResult::Ready:
        case WaitResult::TimedOut:
            break;
        }
    }
    return result;
}

ClockSetResult toSetResult(const CallResult& call) {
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

struct SetTimeArgs {
    std::int64_t offsetUs;
    bool interactive;
};

sd_bus_message* buildSetTime(sd_bus* bus, const void* raw) {
    const auto* args = static_cast<const SetTimeArgs*>(raw);
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, Service, Path, Interface, "SetTime") < 0) {
        return nullptr;
    }
    if (sd_bus_message_append(m, "xbb", args->offsetUs, 1, args->interactive ? 1 : 0) < 0) {
        sd_bus_message_unref(m);
        return nullptr;
    }
    return m;
}

sd_bus_message* buildSetNtp(sd_bus* bus, const void* raw) {
    const bool interactive = *static_cast<const bool*>(raw);
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, Service, Path, Interface, "SetNTP") < 0) {
        return nullptr;
    }
    if (sd_bus_message_append(m, "bb", 0, interactive ? 1 : 0) < 0) {
        sd_bus_message_unref(m);
        return nullptr;
    }
    return m;
}

sd_bus_message* buildGetNtp(sd_bus* bus, const void*) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus, &m, Service, Path, "org.freedesktop.DBus.Properties",
                                       "Get") < 0) {
        return nullptr;
    }
    if (sd_bus_message_append(m, "ss", Interface, "NTP") < 0) {
        sd_bus_message_unref(m);
        return nullptr;
    }
    return m;
}

} // namespace

TimedatedClient::TimedatedClient(std::optional<std::string> busAddress)
    : m_busAddress(std::move(busAddress)) {}

ClockSetResult TimedatedClient::setTimeRelative(microseconds offset,
                                                const ClockSetRequest& request) {
    const SetTimeArgs args{offset.count(), request.interactive};
    return toSetResult(call(m_busAddress, buildSetTime, &args, request.interactive,
                            request.interactive ? InteractiveTimeoutUs : QuietTimeoutUs,
                            request.stop));
}

ClockSetResult TimedatedClient::disableNtp(const ClockSetRequest& request) {
    const bool interactive = request.interactive;
    return toSetResult(call(m_busAddress, buildSetNtp, &interactive, interactive,
                            interactive ? InteractiveTimeoutUs : QuietTimeoutUs, request.stop));
}

std::optional<bool> TimedatedClient::ntpEnabled(std::stop_token stop) {
    const CallResult result = call(m_busAddress, buildGetNtp, nullptr, false, QuietTimeoutUs, stop);
    if (!result.reply) {
        return std::nullopt;
    }
    int on = 0;
    if (sd_bus_message_read(result.reply.get(), "v", "b", &on) < 0) {
        return std::nullopt;
    }
    return on != 0;
}

} // namespace quorvex
