// The clock watch, without moving the clock (no test may): it starts on the
// loop, keeps quiet while the clock stands, and starts again after a stop.

#include "platform/linux/clock_change_watch.h"
#include "support/recording_system_events.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSystemEvents;

TEST(ClockChangeWatch, StaysQuietWhileTheClockStandsAndStartsAgainAfterAStop) {
    SdEventLoop loop;
    RecordingSystemEvents recorded(loop);
    ClockChangeWatch watch;
    watch.stop(); // before any start: harmless
    ASSERT_TRUE(watch.start(loop, recorded.handler()));
    EXPECT_TRUE(watch.start(loop, recorded.handler()));
    recorded.runFor(300ms);
    watch.stop();
    EXPECT_TRUE(recorded.events().empty());
    ASSERT_TRUE(watch.start(loop, recorded.handler())) << "a stopped watch can start again";
    recorded.runFor(50ms);
    EXPECT_TRUE(recorded.events().empty());
}

} // namespace
} // namespace quorvex
