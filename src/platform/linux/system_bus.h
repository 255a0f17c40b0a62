#pragma once
// Opening the system bus with sd-bus, or the bus a test names instead of it,
// and the owning pointer that closes it.

#include <memory>
#include <optional>
#include <string>
#include <systemd/sd-bus.h>

namespace quorvex {

struct SdBusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using SdBusPtr = std::unique_ptr<sd_bus, SdBusDeleter>;

// Connects to the bus at address as a bus client, or to the system bus when
// there is no address. A given address that fails is not replaced by the
// system bus. Null on failure, with error set to a negative errno.
SdBusPtr connectSystemBus(const std::optional<std::string>& address, int& error);

} // namespace quorvex
