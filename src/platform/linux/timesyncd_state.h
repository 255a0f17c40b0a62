#pragma once
// systemd-timesyncd's state from its properties on the system bus
// (org.freedesktop.timesync1.Manager): the server it follows, its last NTP
// exchange, how often it asks, and the frequency it gave the kernel.

#include "platform/other_time_service.h"

#include <stop_token>
#include <systemd/sd-bus.h>

namespace quorvex {

// kind Timesyncd; unreadable says why when timesyncd did not answer.
// synchronised is left to the caller (timesyncd does not say it itself).
OtherTimeServiceState readTimesyncdState(sd_bus* bus, const std::stop_token& stop);

} // namespace quorvex
