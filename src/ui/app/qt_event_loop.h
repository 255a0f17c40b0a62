#pragma once
// The event loop of the window: Qt's own, which already waits for the
// window system, so the engine's sockets, deadlines and helper threads join
// it instead of running a loop of their own. Timers are QObject timers
// (precise under a second, coarse above), descriptors QSocketNotifiers, and
// work from helper threads a queued call.

#include "platform/event_loop.h"

#include <QObject>
#include <memory>

namespace quorvex::ui {

class QtEventLoop : public EventLoop {
public:
    // On the thread whose Qt loop it uses (the window's); Qt's loop may run
    // in nested loops (a modal dialog's) too.
    QtEventLoop();
    // Drops what was posted and not yet run; a poster kept by a helper thread
    // drops what it posts from then on.
    ~QtEventLoop() override;
    QtEventLoop(const QtEventLoop&) = delete;
    QtEventLoop& operator=(const QtEventLoop&) = delete;

    // CLOCK_MONOTONIC, µs.
    std::int64_t nowUs() const override;
    // Qt counts in whole milliseconds: a delay is rounded up to one.
    Handle addTimer(std::chrono::microseconds delay, Callback callback) override;
    Handle watchReadable(int fd, Callback callback) override;
    std::shared_ptr<Poster> poster() override;

private:
    class QueuedPoster;

    // Runs the timers, parents the notifiers and receives the queued calls.
    std::unique_ptr<QObject> m_host;
    std::shared_ptr<QueuedPoster> m_poster;
};

} // namespace quorvex::ui
