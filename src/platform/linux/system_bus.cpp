// sd_bus_open_system, or sd_bus_new with the given address and nothing else.

#include "platform/linux/system_bus.h"

namespace quorvex {

SdBusPtr connectSystemBus(const std::optional<std::string>& address, int& error) {
    sd_bus* raw = nullptr;
    if (address) {
        error = sd_bus_new(&raw);
        // The pointer owns the new bus before the error check, so the deleter releases it on every
        // later failure return.
        SdBusPtr bus(raw);
        if (error < 0) {
            return nullptr;
        }
        // The address and client mode must be set before sd_bus_start connects; error keeps the
        // first negative result.
        if ((error = sd_bus_set_address(raw, address->c_str())) < 0 ||
            (error = sd_bus_set_bus_client(raw, 1)) < 0 || (error = sd_bus_start(raw)) < 0) {
            return nullptr;
        }
        return bus;
    }
    error = sd_bus_open_system(&raw);
    SdBusPtr bus(raw);
    return error < 0 ? nullptr : std::move(bus);
}

} // namespace quorvex
