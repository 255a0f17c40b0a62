#pragma once
// A descriptor that the kernel makes readable when something happened (a
// netlink socket, a timerfd), read on a thread of its own. The thread sleeps
// in poll() until then or until stop(), so an idle watch never wakes.

#include <functional>
#include <stop_token>
#include <thread>

namespace quorvex {

class DescriptorWatch {
public:
    // Called on the watch's thread whenever the descriptor is readable; false
    // ends the watch (the descriptor failed and would only wake poll() again).
    using OnReadable = std::function<bool(int fd, std::stop_token stop)>;

    DescriptorWatch() = default;
    ~DescriptorWatch(); // stops, as stop()
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

    bool running() const { return m_thread.joinable(); }
    // Takes the descriptor over and starts the thread.
    void start(int fd, OnReadable onReadable);
    // Returns once the thread has ended, and closes the descriptor; the
    // callback is not called after. Must not be called from the callback.
    void stop();

private:
    int m_fd = -1;
    std::jthread m_thread;
};

} // namespace quorvex
