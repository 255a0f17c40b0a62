// The service's event loop in one scenario: timers in order, registrations
// ended from inside callbacks, a descriptor, work posted from another thread,
// a signal, and a poster that outlives its loop.

#include "platform/linux/sd_event_loop.h"

#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvex {
namespace {

using namespace std::chrono_literals;

// Restores the thread's signal mask, which watchSignals() changes.
class SignalMaskGuard {
public:
    SignalMaskGuard() { pthread_sigmask(SIG_SETMASK, nullptr, &m_saved); }
    ~SignalMaskGuard() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
    SignalMaskGuard(const SignalMaskGuard&) = delete;
    SignalMaskGuard& operator=(const SignalMaskGuard&) = delete;

private:
    sigset_t m_saved{};
};

TEST(SdEventLoop, RunsTimersWatchesPostsAndSignalsOnItsOwnThreadInOrder) {
    const SignalMaskGuard mask;
    SdEventLoop loop;
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::string> seen;
    const std::int64_t startUs = loop.nowUs();

    // Registered out of order; the 20 ms timer is cancelled by the 10 ms
    // one, and the 10 ms one ends its own registration while it runs.
    EventLoop::Handle at30 = loop.addTimer(30ms, [&] {
        seen.push_back("30 ms");
        EXPECT_GE(loop.nowUs() - startUs, 30'000);
    });
    EventLoop::Handle at20 = loop.addTimer(20ms, [&] { seen.push_back("20 ms"); });
    EventLoop::Handle at10;
    at10 = loop.addTimer(10ms, [&] {
        seen.push_back("10 ms");
        at20.reset();
        at10.reset();
    });
    EventLoop::Handle now = loop.addTimer(0us, [&] { seen.push_back("at once"); });

    // A pipe written before the loop runs: its watch reads it and ends itself.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    int reads = 0;
    EventLoop::Handle readable;
    readable = loop.watchReadable(ends[0], [&] {
        char byte = 0;
        EXPECT_EQ(::read(ends[0], &byte, 1), 1);
        ++reads;
        readable.reset();
        // Written again: with the watch gone, nobody is told.
        EXPECT_EQ(::write(ends[1], "y", 1), 1);
    });

    // A signal sent to this thread, after the timers have run.
    EventLoop::Handle signals = loop.watchSignals({SIGUSR1}, [&](int number) {
        seen.push_back("signal " + std::to_string(number));
        EXPECT_EQ(std::this_thread::get_id(), loopThread);
        // Posted from another thread; the loop ends once it has run.
        std::thread([poster = loop.poster(), &loop, &seen, loopThread] {
            poster->post([&seen, loopThread] {
                EXPECT_EQ(std::this_thread::get_id(), loopThread);
                seen.push_back("first post");
            });
            poster->post([&loop, &seen] {
                seen.push_back("second post");
                loop.exit(7);
            });
        }).join();
    });
    ASSERT_NE(signals, nullptr);
    EventLoop::Handle raise = loop.addTimer(40ms, [] { pthread_kill(pthread_self(), SIGUSR1); });

    EXPECT_EQ(loop.run(), 7);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"at once", "10 ms", "30 ms",
                                              "signal " + std::to_string(SIGUSR1), "first post",
                                              "second post"}));
    ::close(ends[0]);
    ::close(ends[1]);

    // A poster outlives its loop; what it posts then is dropped, not run,
    // and what the callback held is let go.
    signals.reset();
    readable.reset();
    at30.reset();
    now.reset();
    raise.reset();
    {
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watched = held;
        auto doomed = std::make_unique<SdEventLoop>();
        const std::shared_ptr<EventLoop::Poster> late = doomed->poster();
        late->post([held] { ADD_FAILURE() << "queued when its loop went"; });
        doomed.reset();
        late->post([held = std::move(held)] { ADD_FAILURE() << "posted after its loop went"; });
        EXPECT_TRUE(watched.expired());
    }
}

} // namespace
} // namespace quorvex
