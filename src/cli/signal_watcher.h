#pragma once
// SIGTERM, SIGINT and SIGHUP as readable events: the signals are blocked in
// every thread and read from a signalfd, so no work ever runs in a handler.
// Construct it before any other thread exists, so that they inherit the mask.

#include <chrono>
#include <optional>

namespace quorvex::cli {

class SignalWatcher {
public:
    SignalWatcher();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Waits up to timeout for one of the signals; returns its number.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    int m_fd = -1;
};

} // namespace quorvex::cli
