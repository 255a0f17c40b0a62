// sd_bus_process() on readiness and on the bus's own deadline.

#include "platform/linux/sd_bus_loop_attachment.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <time.h>

namespace quorvex {

using namespace std::chrono;

namespace {

// While sd-bus has output it could not write at once, it is tried again at
// this pace: the loop watches for reading only, and on a local socket such a
// backlog lasts a moment at most.
constexpr microseconds OutputRetry = milliseconds(10);

std::uint64_t monotonicUs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace

SdBusLoopAttachment::SdBusLoopAttachment(EventLoop& loop, sd_bus* bus, std::function<void()> onLost)
    : m_loop(loop), m_bus(sd_bus_ref(bus)), m_onLost(std::move(onLost)) {
    m_readable = m_loop.watchReadable(sd_bus_get_fd(m_bus), [this] { process(); });
    // What the bus read while it waited for a synchronous call (a signal
    // behind the reply to AddMatch) is queued already and makes the
    // descriptor readable no more: processed on the loop's first turn.
    m_timer = m_loop.addTimer(microseconds::zero(), [this] { process(); });
}

SdBusLoopAttachment::~SdBusLoopAttachment() {
    m_timer.reset();
    m_readable.reset();
    sd_bus_unref(m_bus);
}

void SdBusLoopAttachment::process() {
    const std::weak_ptr<bool> alive = m_alive;
    // Held for the round: a callback may drop every other reference.
    sd_bus* bus = sd_bus_ref(m_bus);
    int processed = 0;
    do {
        processed = sd_bus_process(bus, nullptr);
    } while (processed > 0 && !alive.expired());
    sd_bus_unref(bus);
    if (alive.expired()) {
        return;
    }
    if (processed < 0) {
        // Gone (the bus daemon stopped, say): nothing comes any more, and the
        // program goes by its schedule.
        m_timer.reset();
        m_readable.reset();
        const auto onLost = std::move(m_onLost);
        if (onLost) {
            onLost();
        }
        return;
    }
    rearm();
}

void SdBusLoopAttachment::rearm() {
    std::uint64_t wakeUs = UINT64_MAX; // CLOCK_MONOTONIC, µs
    sd_bus_get_timeout(m_bus, &wakeUs);
    std::optional<microseconds> delay;
    if (wakeUs != UINT64_MAX) {
        const std::uint64_t now = monotonicUs();
        delay = microseconds(wakeUs > now ? static_cast<std::int64_t>(wakeUs - now) : 0);
    }
    if ((sd_bus_get_events(m_bus) & POLLOUT) != 0) {
        delay = std::min(delay.value_or(OutputRetry), OutputRetry);
    }
    m_timer.reset();
    if (delay) {
        m_timer = m_loop.addTimer(*delay, [this] { process(); });
    }
}

} // namespace quorvex
