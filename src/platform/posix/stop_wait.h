#pragma once
// Waits until a socket is ready, a deadline passes or a stop is requested,
// whichever comes first. poll() watches the socket together with an eventfd
// that a std::stop_callback signals, so a stop ends the wait at once.

#include "platform/network.h"

#include <chrono>
#include <optional>
#include <poll.h>
#include <span>
#include <stop_token>
#include <string>

namespace quorvex {

class StopWait {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    StopWait();
    ~StopWait();
    StopWait(const StopWait&) = delete;
    StopWait& operator=(const StopWait&) = delete;

    // False when the eventfd could not be made; wait() then always fails.
    bool valid() const { return m_eventFd >= 0; }

    // events: POLLIN or POLLOUT. An empty deadline waits without limit. On
    // Failed, error holds the system's reason.
    WaitResult wait(int fd, short events, Deadline deadline, const std::stop_token& stop,
                    std::string& error);

    // The deadline that lies the given time from now; empty stays empty.
    static Deadline deadlineAfter(std::optional<std::chrono::milliseconds> timeout);

private:
    int m_eventFd = -1;
};

// The system's text for an errno value ("Connection refused").
std::string systemErrorText(int error);

} // namespace quorvex
