// A timerfd on CLOCK_REALTIME, read when the kernel cancels it.

#include "platform/linux/clock_change_watch.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>

namespace quorvex {

namespace {

// Arms the timer at the end of time, where it never expires: only a set of
// the clock (or a resume) wakes it, by cancelling it. Also clears a
// cancellation already reported.
bool arm(int timer) {
    itimerspec at{};
    at.it_value.tv_sec = std::numeric_limits<time_t>::max();
    return ::timerfd_settime(timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) == 0;
}

} // namespace

ClockChangeWatch::~ClockChangeWatch() {
    stop();
}

bool ClockChangeWatch::start(Handler handler) {
    if (m_watch.running()) {
        return true;
    }
    const int timer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) {
        return false;
    }
    if (!arm(timer)) {
        ::close(timer);
        return false;
    }
    m_watch.start(timer, [handler = std::move(handler)](int fd, std::stop_token stop) {
        return readTimer(fd, stop, handler);
    });
    return true;
}

void ClockChangeWatch::stop() {
    m_watch.stop();
}

bool ClockChangeWatch::readTimer(int timer, std::stop_token stop, const Handler& handler) {
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(timer, &expirations, sizeof expirations);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    const bool changed = n < 0 && errno == ECANCELED;
    // Re-armed before the handler runs, so a set during it is not missed.
    // (An expiry at the end of time only needs re-arming too.)
    if ((!changed && n < 0) || !arm(timer)) {
        return false;
    }
    if (changed && !stop.stop_requested()) {
        handler(SystemEvent::ClockChanged);
    }
    return true;
}

} // namespace quorvex
