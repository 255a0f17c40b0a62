// The clock watch, without moving the clock (no test may): it starts, keeps
// quiet while the clock stands, and stops at once.

#include "platform/linux/clock_change_watch.h"
#include "support/recording_system_events.h"

#include <gtest/gtest.h>
#include <thread>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSystemEvents;

TEST(ClockChangeWatch, StaysQuietWhileTheClockStandsAndStopsPromptly) {
    RecordingSystemEvents recorded;
    ClockChangeWatch watch;
    watch.stop(); // before any start: harmless
    ASSERT_TRUE(watch.start(recorded.handler()));
    EXPECT_TRUE(watch.start(recorded.handler()));
    std::this_thread::sleep_for(300ms);
    const auto stopping = std::chrono::steady_clock::now();
    watch.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 500ms);
    EXPECT_TRUE(recorded.events().empty());
    ASSERT_TRUE(watch.start(recorded.handler())) << "a stopped watch can start again";
}

} // namespace
} // namespace quorvex
