// The thread of a BackgroundTask and the hand-over of its result. The shared
// state decides, under its lock, which of two things happens last: the work
// posts its completion, or the owner withdraws. Whichever it is also balances
// the loop's count of external work, so the loop is never touched by a
// helper thread after a withdrawal (a detached one may outlive the loop).

#include "platform/background_task.h"

#include <exception>
#include <mutex>
#include <string>

namespace quorvex {

struct BackgroundTask::State {
    explicit State(EventLoop& owner) : loop(owner) {}

    std::mutex mutex;
    EventLoop& loop;
    std::stop_source stop;
    bool withdrawn = false;  // under mutex
    bool workCounted = true; // under mutex: the loop still counts this work
    bool finished = false;   // on the loop's thread
};

BackgroundTask::BackgroundTask(EventLoop& loop, Work work, Failed failed, OnWithdraw onWithdraw)
    : m_state(std::make_shared<State>(loop)), m_onWithdraw(onWithdraw) {
    loop.beginExternalWork();
    try {
        m_thread = std::thread([state = m_state, poster = loop.poster(), work = std::move(work),
                                failed = std::move(failed)] {
            Completion completion;
            try {
                completion = work(state->stop.get_token());
            } catch (const std::exception& error) {
                // Told on the loop, never swallowed here.
                completion = [failed, what = std::string(error.what())] {
                    if (failed) {
                        failed(what);
                    }
                };
            }
            const std::lock_guard lock(state->mutex);
            if (state->withdrawn) {
                return; // the owner has gone; the completion is dropped here
            }
            poster->post([state, completion = std::move(completion)] {
                if (state->withdrawn) {
                    return;
                }
                state->finished = true;
                if (completion) {
                    completion();
                }
            });
            // After the post: a loop in virtual time that waits for this work
            // finds its result queued before it moves its clock.
            state->workCounted = false;
            state->loop.endExternalWork();
        });
    } catch (...) {
        loop.endExternalWork();
        throw;
    }
}

BackgroundTask::~BackgroundTask() {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->withdrawn = true;
        if (m_state->workCounted) {
            m_state->workCounted = false;
            m_state->loop.endExternalWork();
        }
    }
    m_state->stop.request_stop();
    if (m_onWithdraw == OnWithdraw::Join) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

bool BackgroundTask::finished() const {
    return m_state->finished;
}

} // namespace quorvex
