// A timerfd on CLOCK_REALTIME read on a jthread that sleeps in StopWait until
// the kernel cancels the timer or stop() is called.

#include "platform/linux/clock_change_watch.h"

#include "platform/posix/stop_wait.h"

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
    if (m_thread.joinable()) {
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
    m_thread = std::jthread([this, handler = std::move(handler)](std::stop_token stop) {
        run(std::move(stop), handler);
    });
    return true;
}

void ClockChangeWatch::stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_thread = {};
    if (m_timer >= 0) {
        ::close(m_timer);
        m_timer = -1;
    }
}

void ClockChangeWatch::run(std::stop_token stop, const Handler& handler) {
    StopWait waiter;
    for (;;) {
        std::string error;
        if (waiter.wait(m_timer, POLLIN, std::nullopt, stop, error) != WaitResult::Ready) {
            return;
        }
        std::uint64_t expirations = 0;
        const ssize_t n = ::read(m_timer, &expirations, sizeof expirations);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        const bool changed = n < 0 && errno == ECANCELED;
        // Re-armed before the handler runs, so a set during it is not missed.
        // (An expiry at the end of time only needs re-arming too.)
        if ((!changed && n < 0) || !arm(m_timer)) {
            return;
        }
        if (changed && !stop.stop_requested()) {
            handler(SystemEvent::ClockChanged);
        }
    }
}

} // namespace quorvex
