// Work beside the loop: its result comes back on the loop's thread, and a
// withdrawal, at any point, means the result never runs; the loop's count of
// outside work stays balanced either way.

#include "platform/background_task.h"
#include "platform/linux/sd_event_loop.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace quorvex {
namespace {

using namespace std::chrono_literals;

// Counts the work the loop is told about, as a loop in virtual time would.
class CountingLoop : public SdEventLoop {
public:
    void beginExternalWork() override {
        const std::lock_guard lock(m_mutex);
        ++m_external;
    }
    void endExternalWork() override {
        const std::lock_guard lock(m_mutex);
        --m_external;
        m_changed.notify_all();
    }
    int external() {
        const std::lock_guard lock(m_mutex);
        return m_external;
    }
    bool waitUntilNoExternalWork() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [this] { return m_external == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_external = 0;
};

// Held shut until opened; shared, so that a detached thread may outlive the test's frame.
struct Gate {
    std::mutex mutex;
    std::condition_variable_any opened;
    bool open = false;
    std::atomic<bool> workEnded{false};
};

TEST(BackgroundTask, HandsTheResultToTheLoopUnlessWithdrawnFirst) {
    CountingLoop loop;
    const std::thread::id loopThread = std::this_thread::get_id();

    // Done: the work runs elsewhere, its completion on the loop's thread.
    std::thread::id workThread;
    BackgroundTask done(loop, [&](std::stop_token) -> BackgroundTask::Completion {
        workThread = std::this_thread::get_id();
        return [&] {
            EXPECT_EQ(std::this_thread::get_id(), loopThread);
            loop.exit(0);
        };
    });
    EXPECT_FALSE(done.finished());
    const auto limit = loop.addTimer(5s, [&] { loop.exit(1); });
    ASSERT_EQ(loop.run(), 0);
    EXPECT_TRUE(done.finished());
    EXPECT_NE(workThread, loopThread);
    // Told after the post, so the completion may have run first.
    EXPECT_TRUE(loop.waitUntilNoExternalWork());

    // Withdrawn after the result was posted, before the loop ran it.
    auto posted =
        std::make_unique<BackgroundTask>(loop, [](std::stop_token) -> BackgroundTask::Completion {
            return [] { ADD_FAILURE() << "the completion of a withdrawn task ran"; };
        });
    ASSERT_TRUE(loop.waitUntilNoExternalWork());
    posted.reset();

    // Withdrawn while working: the stop request ends the work, and the
    // owner waits for it, so the work may use what the owner owns.
    bool ownerState = false;
    auto working = std::make_unique<BackgroundTask>(
        loop, [&ownerState](std::stop_token stop) -> BackgroundTask::Completion {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, stop, [] { return false; });
            ownerState = true;
            return [] { ADD_FAILURE() << "the completion of a withdrawn task ran"; };
        });
    EXPECT_EQ(loop.external(), 1);
    working.reset();
    EXPECT_TRUE(ownerState) << "joined: the work had ended";
    EXPECT_EQ(loop.external(), 0);

    // Withdrawn while stuck in a call that cannot be interrupted: detached,
    // it is left to finish alone, and touches the loop no more.
    auto gate = std::make_shared<Gate>();
    auto stuck = std::make_unique<BackgroundTask>(
        loop,
        [gate](std::stop_token) -> BackgroundTask::Completion {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
            gate->workEnded = true;
            return [] { ADD_FAILURE() << "the completion of a withdrawn task ran"; };
        },
        BackgroundTask::Failed{}, BackgroundTask::OnWithdraw::Detach);
    stuck.reset();
    EXPECT_EQ(loop.external(), 0) << "withdrawn: the loop no longer waits for it";
    {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    for (int i = 0; i < 500 && !gate->workEnded; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(gate->workEnded);

    // Nothing of the withdrawn tasks is left to run.
    const auto quiet = loop.addTimer(50ms, [&] { loop.exit(0); });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(loop.external(), 0);
}

} // namespace
} // namespace quorvex
