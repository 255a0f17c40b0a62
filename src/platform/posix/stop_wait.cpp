// One poll() over a socket and an eventfd that a stop request signals.

#include "platform/posix/stop_wait.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace quorvex {

using namespace std::chrono;

std::string systemErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

StopWait::StopWait() : m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopWait::~StopWait() {
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

StopWait::Deadline StopWait::deadlineAfter(std::optional<milliseconds> timeout) {
    if (!timeout)
        return std::nullopt;
    return steady_clock::now() + *timeout;
}

WaitResult StopWait::wait(int fd, short events, Deadline deadline, const std::stop_token& stop,
                          std::string& error) {
    if (m_eventFd < 0) {
        error = "No stop signal available";
        return WaitResult::Failed;
    }
    // A signal left over from an earlier stop is not for this wait.
    std::uint64_t count = 0;
    while (::read(m_eventFd, &count, sizeof count) > 0) {
    }

    const int eventFd = m_eventFd;
    // Runs at once when the stop was requested before the wait began.
    const std::stop_callback wake(stop, [eventFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(eventFd, &one, sizeof one);
    });

    for (;;) {
        if (stop.stop_requested())
            return WaitResult::Cancelled;
        int timeoutMs = -1;
        if (deadline) {
            const auto left = ceil<milliseconds>(*deadline - steady_clock::now());
            if (left <= milliseconds::zero())
                return WaitResult::TimedOut;
            timeoutMs = static_cast<int>(std::min<milliseconds::rep>(left.count(), INT_MAX));
        }
        pollfd fds[2] = {{fd, events, 0}, {m_eventFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = systemErrorText(errno);
            return WaitResult::Failed;
        }
        if (stop.stop_requested() || (fds[1].revents & POLLIN) != 0)
            return WaitResult::Cancelled;
        // An error or hang-up condition is ready too: the next call reports it.
        if (fds[0].revents != 0)
            return WaitResult::Ready;
        // n == 0: the loop checks the deadline again (poll may wake a little early).
    }
}

} // namespace quorvex
