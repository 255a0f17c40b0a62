/*
 * Polls done() from a 2 ms timer that re-arms itself, while a second timer stops the loop at
 * limit. runFor passes no predicate, so only the limit ends its run.
 */
#include "support/loop_runner.h"

namespace quorvex::testing {

using namespace std::chrono_literals;

bool runUntil(SdEventLoop& loop, const std::function<bool()>& done,
              std::chrono::milliseconds limit) {
    if (done && done()) {
        return true;
    }
    bool timedOut = false;
    EventLoop::Handle look;
    std::function<void()> check = [&] {
        if (done && done()) {
            loop.exit(0);
            return;
        }
        look = loop.addTimer(2ms, check);
    };
    look = loop.addTimer(2ms, check);
    const EventLoop::Handle end = loop.addTimer(limit, [&] {
        timedOut = true;
        loop.exit(0);
    });
    loop.run();
    // done() is checked once more, so a predicate that came true just as the limit fired still
    // counts.
    return !timedOut || (done && done());
}

void runFor(SdEventLoop& loop, std::chrono::milliseconds span) {
    runUntil(loop, {}, span);
}

} // namespace quorvex::testing
