#include "engine/worker_thread.h"

#include <exception>

namespace quorvex {

WorkerThread::WorkerThread() : m_thread([this] { threadRoutine(); }) {}

WorkerThread::~WorkerThread() {
    stop(m_exitCode.load());
}

void WorkerThread::resume() {
    {
        std::lock_guard lock(m_mutex);
        m_resumed = true;
    }
    m_changed.notify_all();
}

void WorkerThread::requestStop() {
    // Not under m_mutex: stop callbacks of derived classes run here and may
    // wait for the worker. The wait for resume() below is stop-aware itself.
    m_stopSource.request_stop();
}

void WorkerThread::stop(std::uint32_t exitCode) {
    m_exitCode.store(exitCode);
    requestStop();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

bool WorkerThread::hasEnded() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

bool WorkerThread::waitForEnd(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_ended; });
}

void WorkerThread::threadRoutine() {
    bool runIt = false;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, m_stopSource.get_token(), [this] { return m_resumed; });
        runIt = !m_stopSource.stop_requested();
    }
    if (runIt) {
        try {
            run(m_stopSource.get_token());
        } catch (...) {
            // A worker ends quietly whatever went wrong inside it.
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
    if (m_endedHandler) {
        m_endedHandler();
    }
}

} // namespace quorvex
