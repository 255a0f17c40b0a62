#pragma once
// The event loop of quorvex-sync, on systemd's sd-event: timers on
// CLOCK_MONOTONIC, descriptors through epoll, work from helper threads through
// an eventfd, and the service's signals through a signalfd. Nothing wakes it
// but what it watches, so an idle service sleeps in one epoll_wait.

#include "platform/event_loop.h"

#include <memory>
#include <systemd/sd-event.h>
#include <vector>

namespace quorvex {

class SdEventLoop : public EventLoop {
public:
    using SignalHandler = std::function<void(int signalNumber)>;

    SdEventLoop();
    // Drops what was posted and not yet run; a poster kept by a helper thread
    // drops what it posts from then on. Registrations should be gone by now.
    ~SdEventLoop() override;
    SdEventLoop(const SdEventLoop&) = delete;
    SdEventLoop& operator=(const SdEventLoop&) = delete;

    // CLOCK_MONOTONIC, µs.
    std::int64_t nowUs() const override;
    // Timers under a second are kept to the µs; longer ones may fire up to a
    // twentieth of their delay late (at most a second), so that the system
    // can bundle the wake-ups of an idle service with others.
    Handle addTimer(std::chrono::microseconds delay, Callback callback) override;
    Handle watchReadable(int fd, Callback callback) override;
    std::shared_ptr<Poster> poster() override;

    // Runs callbacks until exit() is called, then returns its code; a
    // negative errno when the loop itself failed. Not from inside a callback.
    // The loop may run again afterwards.
    int run();
    // Makes run() return once the callback that calls this has returned. On
    // the loop's thread; other threads post it. Before run(), run() returns
    // at once.
    void exit(int code);

    // Blocks the signals in the calling thread, so that threads started from
    // it afterwards inherit the mask and none of them is ever interrupted by
    // them. Call it before the first thread starts.
    static bool blockSignals(const std::vector<int>& signalNumbers);
    // Takes the signals on the loop's thread instead of letting them end the
    // process (blocking them here too). Destroying the handle stops taking
    // them; they stay blocked. Null when sd-event refuses one (each signal
    // can be watched by one handle of a loop at a time).
    Handle watchSignals(const std::vector<int>& signalNumbers, SignalHandler handler);

    sd_event* get() const { return m_event; }

private:
    class PostQueue;
    static int onPosted(sd_event_source* source, int fd, std::uint32_t events,
                        void* userdata) noexcept;

    sd_event* m_event = nullptr;
    std::shared_ptr<PostQueue> m_posts;
    sd_event_source* m_postSource = nullptr;
    bool m_exitRequested = false;
    int m_exitCode = 0;
};

} // namespace quorvex
