// The window's event loop on Qt's own: timers in order, registrations ended
// from inside callbacks or after they fired, a descriptor, work posted from
// another thread, and a poster that outlives its loop.

#include "app/qt_event_loop.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace quorvex::ui {
namespace {

using namespace std::chrono_literals;

std::int64_t monotonicUs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

TEST(QtEventLoop, RunsTimersWatchesAndPostsOnTheWindowsThreadInOrder) {
    QtEventLoop loop;
    QEventLoop qt;
    QTimer::singleShot(5000, &qt, [&qt] { qt.exit(1); });
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::string> seen;
    const std::int64_t startUs = loop.nowUs();
    EXPECT_LE(std::abs(startUs - monotonicUs()), 1000) << "the steady clock";

    // Timers that have fired keep their handles; Qt gives their ids to the
    // next timers, which the old handles must not cancel when they go.
    EventLoop::Handle fired = loop.addTimer(0us, [&] { seen.push_back("at once"); });
    EventLoop::Handle at30;
    EventLoop::Handle at20;
    EventLoop::Handle at10;
    EventLoop::Handle second;
    second = loop.addTimer(1ms, [&] {
        at30 = loop.addTimer(30ms, [&] {
            seen.push_back("30 ms");
            EXPECT_GE(loop.nowUs() - startUs, 30'000);
        });
        fired.reset();
        second.reset();
        at20 = loop.addTimer(20ms, [&] { seen.push_back("20 ms"); });
        // It cancels the 20 ms timer and ends its own registration.
        at10 = loop.addTimer(10ms, [&] {
            seen.push_back("10 ms");
            at20.reset();
            at10.reset();
        });
    });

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
        EXPECT_EQ(::write(ends[1], "y", 1), 1); // nobody is told any more
    });

    EventLoop::Handle posting = loop.addTimer(60ms, [&] {
        std::thread([poster = loop.poster(), &qt, &seen, loopThread] {
            poster->post([&seen, loopThread] {
                EXPECT_EQ(std::this_thread::get_id(), loopThread);
                seen.push_back("first post");
            });
            poster->post([&qt, &seen] {
                seen.push_back("second post");
                qt.exit(0);
            });
        }).join();
    });

    EXPECT_EQ(qt.exec(), 0);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"at once", "10 ms", "30 ms", "first post", "second post"}));
    readable.reset();
    ::close(ends[0]);
    ::close(ends[1]);

    // A poster outlives its loop; what it posts then is dropped, not run,
    // and what the callback held is let go.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    std::shared_ptr<EventLoop::Poster> late;
    {
        QtEventLoop doomed;
        late = doomed.poster();
        late->post([held] { ADD_FAILURE() << "queued when its loop went"; });
    }
    late->post([held = std::move(held)] { ADD_FAILURE() << "posted after its loop went"; });
    QTimer::singleShot(20, &qt, [&qt] { qt.exit(0); });
    qt.exec();
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace quorvex::ui
