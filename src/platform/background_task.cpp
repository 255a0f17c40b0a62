// A blocking call on a thread of its own, its result handed to the loop.

#include "platform/background_task.h"

#include <exception>

namespace quorvex {

struct BackgroundTask::State {
    std::stop_source stop;
    // Read and written on the loop's thread only: the withdrawal happens
    // there, and so does the check before the completion runs.
    bool withdrawn = false;
    bool finished = false;
};

BackgroundTask::BackgroundTask(EventLoop& loop, Work work, Failed failed, OnWithdraw onWithdraw)
    : m_state(std::make_shared<State>()), m_onWithdraw(onWithdraw) {
    loop.beginExternalWork();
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
        poster->post([state, completion = std::move(completion)] {
            if (state->withdrawn) {
                return;
            }
            state->finished = true;
            if (completion) {
                completion();
            }
        });
        // After the post, so that a loop in virtual time never sees the work
        // done before its result is queued.
        poster->endExternalWork();
    });
}

BackgroundTask::~BackgroundTask() {
    m_state->withdrawn = true;
    m_state->stop.request_stop();
    if (!m_thread.joinable()) {
        return;
    }
    if (m_onWithdraw == OnWithdraw::Join && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    } else {
        m_thread.detach();
    }
}

bool BackgroundTask::finished() const {
    return m_state->finished;
}

} // namespace quorvex
