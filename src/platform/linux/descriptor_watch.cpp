/*
 * A thread of its own waits on StopWait for fd to turn readable or for a stop request, then calls
 * onReadable. It ends on any result but Ready, on a stop, or when onReadable returns false. stop()
 * joins it before closing fd.
 */
#include "platform/linux/descriptor_watch.h"

#include "platform/posix/stop_wait.h"

#include <string>
#include <unistd.h>

namespace quorvex {

DescriptorWatch::~DescriptorWatch() {
    stop();
}

void DescriptorWatch::start(int fd, OnReadable onReadable) {
    // A second start first ends the old thread and closes the old descriptor.
    stop();
    m_fd = fd;
    m_thread = std::jthread([fd, onReadable = std::move(onReadable)](std::stop_token stop) {
        StopWait waiter;
        for (;;) {
            std::string error;
            if (waiter.wait(fd, POLLIN, std::nullopt, stop, error) != WaitResult::Ready ||
                stop.stop_requested() || !onReadable(fd, stop)) {
                return;
            }
        }
    });
}

void DescriptorWatch::stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_thread = {};
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace quorvex
