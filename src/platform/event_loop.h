#pragma once
// The one loop a process waits on: descriptors that become readable,
// deadlines, and work handed over from helper threads. Everything the engine
// does runs in callbacks on the loop's thread, one at a time, so its state
// needs no locks; nothing polls. The service runs the loop on sd-event, the
// window on Qt's own loop, and the tests on a loop in virtual time, where a
// simulated day passes in seconds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvex {

class EventLoop {
public:
    using Callback = std::function<void()>;

    // A timer or a watch. Destroying it cancels it: once the destructor has
    // returned (on the loop's thread), its callback is never called again.
    class Registration {
    public:
        virtual ~Registration() = default;
    };
    using Handle = std::unique_ptr<Registration>;

    // Hands work to the loop from any thread. It may outlive the loop: what is
    // posted after the loop has gone is dropped.
    class Poster {
    public:
        virtual ~Poster() = default;
        virtual void post(Callback callback) = 0;
    };

    virtual ~EventLoop() = default;

    // The loop's monotonic time, µs from an arbitrary origin. It stands still
    // while the machine sleeps; in virtual time it is the fake clock's.
    virtual std::int64_t nowUs() const = 0;

    // Calls callback once, delay from now (zero or less: as soon as the loop
    // is free), on the loop's thread.
    virtual Handle addTimer(std::chrono::microseconds delay, Callback callback) = 0;

    // Calls callback on the loop's thread whenever fd is readable (level
    // triggered), until the handle is destroyed. The descriptor stays the
    // caller's.
    virtual Handle watchReadable(int fd, Callback callback) = 0;

    // Runs callback on the loop's thread soon, after what was posted before.
    // Safe from any thread while the loop exists.
    void post(Callback callback) { poster()->post(std::move(callback)); }
    // For helper threads that may outlive the loop.
    virtual std::shared_ptr<Poster> poster() = 0;

    // A helper thread is working for the loop and will post its result. The
    // virtual loop waits for such work in real time before it moves its
    // clock, so a simulation does not race its helpers; the real loops need
    // not care. Balanced by endExternalWork(), from any thread, while the
    // loop exists (BackgroundTask sees to that).
    virtual void beginExternalWork() {}
    virtual void endExternalWork() {}
};

} // namespace quorvex
