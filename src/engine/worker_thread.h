#pragma once
// Base of every object that works on a thread of its own. The thread is created
// with the object but waits until resume(); destroying the object requests a
// stop, which every blocking wait of the engine honours, and joins the thread.
// Derived classes call stop() first thing in their destructors, so that run()
// never sees a half-destroyed object.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quorvex {

class WorkerThread {
public:
    WorkerThread();
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Lets the thread run run() once. Used once.
    void resume();
    // Asks the thread to stop (its waits return) and waits until it has ended.
    // Safe to call more than once and from any thread but the worker's own.
    void stop(std::uint32_t exitCode = 0);
    // Asks the thread to stop without waiting: the "suspend" before a stop, after
    // which the thread takes no further action.
    void requestStop();

    bool hasEnded() const;
    // Waits up to timeout for the end of run(); true when it has ended.
    bool waitForEnd(std::chrono::milliseconds timeout) const;
    std::uint32_t exitCode() const { return m_exitCode.load(); }
    // Called on the worker's thread once run() has ended (hasEnded() is then
    // true), so that a waiter elsewhere need not poll. Set before resume().
    void setEndedHandler(std::function<void()> handler) { m_endedHandler = std::move(handler); }

protected:
    virtual void run(std::stop_token stop) = 0;
    std::stop_token stopToken() const { return m_stopSource.get_token(); }

private:
    void threadRoutine();

    std::atomic<std::uint32_t> m_exitCode{0};
    std::stop_source m_stopSource;
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    bool m_resumed = false;
    bool m_ended = false;
    std::function<void()> m_endedHandler;
    std::thread m_thread;
};

} // namespace quorvex
