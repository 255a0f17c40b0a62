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

bool ClockChangeWatch::start(EventLoop& loop, Handler handler) {
    if (m_watch) {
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
    m_timer = timer;
    m_handler = std::move(handler);
    m_watch = loop.watchReadable(timer, [this] { readTimer(); });
    return true;
}

void ClockChangeWatch::stop() {
    m_watch.reset(); // before the descriptor closes
    if (m_timer >= 0) {
        ::close(m_timer);
        m_timer = -1;
    }
    m_handler = nullptr;
}

void ClockChangeWatch::readTimer() {
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(m_timer, &expirations, sizeof expirations);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    const bool changed = n < 0 && errno == ECANCELED;
    // The handler may stop this watch or destroy it: it is called last.
    const Handler handler = m_handler;
    // Re-armed before the handler runs, so a set during it is not missed.
    // (An expiry at the end of time only needs re-arming too.) A timer that
    // fails would only wake the loop again: the watch ends.
    if ((!changed && n < 0) || !arm(m_timer)) {
        stop();
    }
    if (changed && handler) {
        handler(SystemEvent::ClockChanged);
    }
}

} // namespace quorvex
