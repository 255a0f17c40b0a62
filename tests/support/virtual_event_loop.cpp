/*
 * Runs an event loop in virtual time. Timers sit in a multimap keyed by due time and id; callbacks
 * from other threads arrive through the shared QueuePoster under its mutex. runReady runs posted
 * callbacks before due timers, and waits in real time while any helper counted by
 * beginExternalWork is still busy. runUntil then jumps the clock to the next timer or to the end
 * of the span, and calls m_advance with the step before those timers run. m_timers and m_nowUs are
 * not locked, so only the loop's own thread may use them.
 */
#include "support/virtual_event_loop.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quorvex::testing {

using namespace std::chrono;

// Posts from any thread; the loop takes them in order on its own thread.
class VirtualEventLoop::QueuePoster : public EventLoop::Poster {
public:
    void post(Callback callback) override {
        {
            std::lock_guard lock(mutex);
            // The poster can outlive the loop; once it is closed, posts are dropped.
            if (closed) {
                return;
            }
            queue.push_back(std::move(callback));
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Callback> queue;
    int externalWork = 0;
    bool closed = false;
};

class VirtualEventLoop::TimerRegistration : public EventLoop::Registration {
public:
    TimerRegistration(VirtualEventLoop& loop, std::uint64_t id) : m_loop(loop), m_id(id) {}
    ~TimerRegistration() override { m_loop.cancel(m_id); }

private:
    VirtualEventLoop& m_loop;
    std::uint64_t m_id;
};

VirtualEventLoop::VirtualEventLoop(Advance advance, std::int64_t startUs)
    : m_advance(std::move(advance)), m_nowUs(startUs), m_poster(std::make_shared<QueuePoster>()) {}

VirtualEventLoop::~VirtualEventLoop() {
    std::lock_guard lock(m_poster->mutex);
    m_poster->closed = true;
    m_poster->queue.clear();
}

std::int64_t VirtualEventLoop::nowUs() const {
    return m_nowUs;
}

EventLoop::Handle VirtualEventLoop::addTimer(microseconds delay, Callback callback) {
    const std::uint64_t id = m_nextId++;
    // A negative delay makes the timer due now.
    const std::int64_t due = m_nowUs + std::max<std::int64_t>(delay.count(), 0);
    m_timers.emplace(std::pair{due, id}, Timer{id, std::move(callback)});
    // Destroying the handle cancels the timer; after the timer has run, cancel finds nothing.
    return std::make_unique<TimerRegistration>(*this, id);
}

EventLoop::Handle VirtualEventLoop::watchReadable(int, Callback) {
    std::fputs("VirtualEventLoop: descriptors need a real loop\n", stderr);
    std::abort();
}

std::shared_ptr<EventLoop::Poster> VirtualEventLoop::poster() {
    return m_poster;
}

void VirtualEventLoop::beginExternalWork() {
    std::lock_guard lock(m_poster->mutex);
    ++m_poster->externalWork;
}

void VirtualEventLoop::endExternalWork() {
    {
        std::lock_guard lock(m_poster->mutex);
        --m_poster->externalWork;
    }
    m_poster->changed.notify_all();
}

void VirtualEventLoop::cancel(std::uint64_t id) {
    // The map is keyed by time, not id, so finding an id means a linear scan.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.id == id) {
            m_timers.erase(it);
            return;
        }
    }
}

bool VirtualEventLoop::runOne() {
    Callback posted;
    {
        std::lock_guard lock(m_poster->mutex);
        if (!m_poster->queue.empty()) {
            posted = std::move(m_poster->queue.front());
            m_poster->queue.pop_front();
        }
    }
    if (posted) {
        posted();
        return true;
    }
    // Posted callbacks always go before timers, one callback per call.
    if (m_timers.empty() || m_timers.begin()->first.first > m_nowUs) {
        return false;
    }
    // Out of the map before the call: the callback may cancel it, add
    // timers, or destroy what registered it.
    Callback callback = std::move(m_timers.begin()->second.callback);
    m_timers.erase(m_timers.begin());
    callback();
    return true;
}

void VirtualEventLoop::waitForHelpers() {
    std::unique_lock lock(m_poster->mutex);
    // A helper that never ends is a bug in the test; a minute is beyond any
    // honest helper even under a sanitizer.
    if (!m_poster->changed.wait_for(lock, minutes{1}, [this] {
            // Wakes as soon as something is posted or when no helper is left working.
            return !m_poster->queue.empty() || m_poster->externalWork == 0;
        })) {
        std::fputs("VirtualEventLoop: a helper thread did not finish\n", stderr);
        std::abort();
    }
}

void VirtualEventLoop::runReady() {
    for (;;) {
        while (runOne()) {
        }
        bool queued = false;
        bool helpersBusy = false;
        {
            std::lock_guard lock(m_poster->mutex);
            queued = !m_poster->queue.empty();
            helpersBusy = m_poster->externalWork > 0;
        }
        // A helper may have posted since the last look: run that before the
        // clock moves, or its result would come late in virtual time.
        if (queued) {
            continue;
        }
        if (!helpersBusy) {
            return;
        }
        waitForHelpers();
    }
}

bool VirtualEventLoop::runUntil(const std::function<bool()>& done, microseconds span) {
    // The end is fixed once; a timer past it stays pending.
    const std::int64_t end = m_nowUs + span.count();
    for (;;) {
        runReady();
        if (done && done()) {
            return true;
        }
        const std::int64_t next = m_timers.empty() ? end : m_timers.begin()->first.first;
        const std::int64_t target = std::min(next, end);
        // The clock cannot move: either a timer is due now, or the span is over.
        if (target <= m_nowUs) {
            if (m_nowUs >= end) {
                return done && done();
            }
            continue; // a timer due now: runReady takes it
        }
        const microseconds step{target - m_nowUs};
        m_nowUs = target;
        // Only a jump onto a timer counts as a wake-up: with a timer 10 s away and a 5 s span, the
        // jump to the end counts none.
        if (next <= end && !m_timers.empty()) {
            ++m_wakeUps;
        }
        if (m_advance) {
            // m_nowUs has already moved, and runReady on the next pass runs the timers due at it.
            m_advance(step);
        }
    }
}

void VirtualEventLoop::runFor(microseconds span) {
    // With no done function, runUntil always runs the whole span.
    runUntil({}, span);
}

} // namespace quorvex::testing
