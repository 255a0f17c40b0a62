#pragma once
// Runs a real event loop for a test: until something holds or a time has
// passed. It looks every few milliseconds, which a test may afford.

#include "platform/linux/sd_event_loop.h"

#include <chrono>
#include <functional>

namespace quorvex::testing {

// Runs loop until done() holds (true) or limit has passed (false).
bool runUntil(SdEventLoop& loop, const std::function<bool()>& done,
              std::chrono::milliseconds limit);
// Runs loop for span.
void runFor(SdEventLoop& loop, std::chrono::milliseconds span);

} // namespace quorvex::testing
