/*
 * Tests the worker thread base class through a subclass that counts its runs. The thread waits for
 * resume() before running once. stop() and requestStop() end a run that waits on the stop token.
 * stop() before resume() ends the thread with no run and keeps its exit code, and an exception
 * thrown in run() still lets the thread end.
 */
#include "engine/worker_thread.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <stdexcept>

namespace quorvex {
namespace {

using namespace std::chrono_literals;

// Counts its runs; optionally waits for a stop request inside run().
class CountingWorker : public WorkerThread {
public:
    explicit CountingWorker(bool waitForStop = false, bool throwInRun = false)
        : m_waitForStop(waitForStop), m_throw(throwInRun) {}
    // Stopping in the destructor ends the thread before the flags and counter that run() uses are
    // destroyed.
    ~CountingWorker() override { stop(); }

    int runs() const { return m_runs.load(); }

protected:
    void run(std::stop_token stop) override {
        ++m_runs;
        if (m_throw) {
            throw std::runtime_error("inside run");
        }
        if (m_waitForStop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            // The predicate is always false, so only a stop request ends this wait.
            wake.wait(lock, stop, [] { return false; });
        }
    }

private:
    const bool m_waitForStop;
    const bool m_throw;
    std::atomic<int> m_runs{0};
};

TEST(WorkerThread, WaitsForResumeThenRunsOnce) {
    CountingWorker worker;
    // Before resume() nothing runs, so a 30 ms wait for the end fails.
    EXPECT_FALSE(worker.waitForEnd(30ms));
    EXPECT_EQ(worker.runs(), 0);
    worker.resume();
    ASSERT_TRUE(worker.waitForEnd(2s));
    EXPECT_TRUE(worker.hasEnded());
    EXPECT_EQ(worker.runs(), 1);
}

TEST(WorkerThread, DestroyedBeforeResumeNeverRuns) {
    int runs = -1;
    {
        CountingWorker worker;
        runs = worker.runs();
        // The thread never started, yet stop(7) ends it and its exit code reads back as 7.
        worker.stop(7);
        EXPECT_EQ(worker.exitCode(), 7u);
        EXPECT_TRUE(worker.hasEnded());
        runs = worker.runs();
    }
    EXPECT_EQ(runs, 0);
}

TEST(WorkerThread, StopEndsAStopAwareWaitPromptly) {
    CountingWorker worker(true);
    worker.resume();
    EXPECT_FALSE(worker.waitForEnd(20ms));
    const auto before = std::chrono::steady_clock::now();
    worker.stop();
    // The stop-aware wait lets stop() return in well under 100 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    EXPECT_TRUE(worker.hasEnded());
    worker.stop(); // a second stop is harmless
}

TEST(WorkerThread, RequestStopDoesNotWaitButEndsTheRun) {
    CountingWorker worker(true);
    worker.resume();
    // requestStop() returns at once; the end is then awaited separately.
    worker.requestStop();
    EXPECT_TRUE(worker.waitForEnd(1s));
}

TEST(WorkerThread, FailureInsideRunEndsTheThreadQuietly) {
    CountingWorker worker(false, true);
    worker.resume();
    EXPECT_TRUE(worker.waitForEnd(2s));
    EXPECT_EQ(worker.runs(), 1);
}

} // namespace
} // namespace quorvex
