// sd-bus calls and signal waits under StopWait.

#include "platform/linux/bus_call.h"

#include "platform/posix/stop_wait.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <time.h>

namespace quorvex {

using namespace std::chrono;

namespace {

// The async reply handler. userdata is the BusCallResult on callAndWait's stack. An error reply
// that carries no error name gets -EIO, because answered() looks only at the name, and otherwise
// the wait's done test would never end.
int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* result = static_cast<BusCallResult*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(m);
        result->errorName = error != nullptr && error->name != nullptr ? error->name : "";
        result->errorMessage = error != nullptr && error->message != nullptr ? error->message : "";
        if (result->errorName.empty()) {
            result->systemError = -EIO;
        }
    } else {
        // Takes a reference of its own, which result.reply releases.
        result->reply.reset(sd_bus_message_ref(m));
    }
    // Returning 1 tells sd-bus the reply has been handled.
    return 1;
}

// When sd-bus wants to be called again for its own timeouts (a call's), on
// the steady clock; empty when it has none.
std::optional<steady_clock::time_point> busWakeUp(sd_bus* bus) {
    // sd-bus gives an absolute CLOCK_MONOTONIC time. It is turned into a steady_clock time through
    // its distance from now. For example, a wake time 300 ms ahead gives steady now plus 300 ms,
    // and one already past gives zero, so the wake comes at once.
    std::uint64_t wakeUs = UINT64_MAX; // CLOCK_MONOTONIC, µs
    if (sd_bus_get_timeout(bus, &wakeUs) < 0 || wakeUs == UINT64_MAX) {
        return std::nullopt;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t nowUs =
        static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
    return steady_clock::now() +
           microseconds{std::max<std::int64_t>(0, static_cast<std::int64_t>(wakeUs) - nowUs)};
}

} // namespace

BusCallResult callAndWait(sd_bus* bus, sd_bus_message* message, std::uint64_t timeoutUs,
                          const std::stop_token& stop) {
    BusCallResult result;
    // A request withdrawn already does not reach the bus at all.
    if (stop.stop_requested()) {
        result.cancelled = true;
        return result;
    }
    sd_bus_slot* rawSlot = nullptr;
    const int error = sd_bus_call_async(bus, &rawSlot, message, onReply, &result, timeoutUs);
    // The slot is released on every return from here, so the pending call is not left bound to
    // result once result has gone out of scope.
    const BusSlotPtr slot(rawSlot);
    if (error < 0) {
        result.systemError = error;
        return result;
    }
    // sd-bus answers the call itself with an error when its timeout passes.
    switch (processUntil(
        bus, [&] { return result.answered() || result.systemError != 0; },
        steady_clock::time_point::max(), stop)) {
    case BusWaitResult::Cancelled:
        result.cancelled = true;
        break;
    case BusWaitResult::Failed:
        // A failed wait always reaches the caller as a negative errno, even when onReply set none.
        if (result.systemError == 0) {
            result.systemError = -EIO;
        }
        break;
    case BusWaitResult::Done:
    // With a deadline of time_point::max, TimedOut cannot come.
    case BusWaitResult::TimedOut:
        break;
    }
    return result;
}

BusWaitResult processUntil(sd_bus* bus, const std::function<bool()>& done,
                           steady_clock::time_point deadline, const std::stop_token& stop) {
    StopWait waiter;
    // done() is asked before every message, so one that arrived before the wait even began ends it
    // without a poll.
    while (!done()) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return BusWaitResult::Failed;
        }
        if (processed > 0) {
            continue; // more may be queued; done() is asked first
        }
        // The deadline is only checked once the queue is empty, so queued messages are still
        // handled after it passes.
        if (steady_clock::now() >= deadline) {
            return BusWaitResult::TimedOut;
        }
        // The wake is the earlier of the caller's deadline and sd-bus's own timeout. For example,
        // a deadline 2 s away and a call that times out in 1 s wake after 1 s, so that
        // sd_bus_process can deliver the timeout error.
        StopWait::Deadline wake = deadline == steady_clock::time_point::max()
                                      ? StopWait::Deadline{}
                                      : StopWait::Deadline{deadline};
        if (const auto busWake = busWakeUp(bus); busWake && (!wake || *busWake < *wake)) {
            wake = busWake;
        }
        const int events = sd_bus_get_events(bus);
        std::string waitError;
        // A negative event mask becomes zero: the poll then waits only for the wake time or a
        // stop.
        switch (waiter.wait(sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events), wake,
                            stop, waitError)) {
        case WaitResult::Cancelled:
            return BusWaitResult::Cancelled;
        case WaitResult::Failed:
            return BusWaitResult::Failed;
        // Both go round again: sd_bus_process then reads the new data or acts on expired timeouts.
        case WaitResult::Ready:
        case WaitResult::TimedOut:
            break;
        }
    }
    return BusWaitResult::Done;
}

} // namespace quorvex
