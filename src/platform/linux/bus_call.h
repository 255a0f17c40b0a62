#pragma once
// One method call on an sd-bus connection, waited for in a poll that a stop
// request ends, so that no caller ever hangs on the bus; and the wait for
// signals on the same connection. Signals that arrive meanwhile go to the
// handlers of their matches.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <systemd/sd-bus.h>

namespace quorvex {

struct BusMessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using BusMessagePtr = std::unique_ptr<sd_bus_message, BusMessageDeleter>;

struct BusSlotDeleter {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using BusSlotPtr = std::unique_ptr<sd_bus_slot, BusSlotDeleter>;

// The outcome of one call: the reply, or why there is none.
struct BusCallResult {
    BusMessagePtr reply;   // set when the method returned
    std::string errorName; // a D-Bus error the service (or the bus) answered with
    std::string errorMessage;
    int systemError = 0; // the connection failed (negative errno)
    bool cancelled = false;

    bool answered() const { return reply || !errorName.empty(); }
};

// Sends message and waits for its reply, a stop request or the timeout (µs).
BusCallResult callAndWait(sd_bus* bus, sd_bus_message* message, std::uint64_t timeoutUs,
                          const std::stop_token& stop);

// How a wait for something on the bus ended.
enum class BusWaitResult { Done, TimedOut, Cancelled, Failed };

// Processes what arrives on bus until done() says so (asked after each
// message), the deadline passes or a stop is requested.
BusWaitResult processUntil(sd_bus* bus, const std::function<bool()>& done,
                           std::chrono::steady_clock::time_point deadline,
                           const std::stop_token& stop);

} // namespace quorvex
