#pragma once
// A blocking call run beside the loop: a key exchange over TLS, a call to a
// system service that may wait for a password dialog, a name lookup. The work
// runs on a thread of its own and returns what is to happen on the loop's
// thread with its result; that runs there unless the task was withdrawn.
//
// Destroying the task (on the loop's thread) withdraws it: the work's stop
// token is requested, and the completion never runs. By default the
// destructor then waits for the thread, so the work may refer to what its
// owner owns, and must end promptly on a stop request. Work that cannot be
// interrupted (getaddrinfo) is detached instead and must own all it touches.

#include "platform/event_loop.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace quorvex {

class BackgroundTask {
public:
    // What the work hands back: run on the loop's thread, never after a withdrawal.
    using Completion = std::function<void()>;
    using Work = std::function<Completion(std::stop_token)>;
    // Runs on the loop's thread instead of the completion when the work threw;
    // what it said. Without one the failure is dropped.
    using Failed = std::function<void(const std::string& what)>;
    enum class OnWithdraw { Join, Detach };

    BackgroundTask(EventLoop& loop, Work work, Failed failed = {},
                   OnWithdraw onWithdraw = OnWithdraw::Join);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Whether the completion has run.
    bool finished() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    OnWithdraw m_onWithdraw;
};

} // namespace quorvex
