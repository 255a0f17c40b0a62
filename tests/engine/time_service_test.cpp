// The time service on the fake clock and network: what it does at start and
// how rarely it wakes between updates.

#include "config/ini_document.h"
#include "config/update_settings.h"
#include "engine/time_service.h"
#include "eventlog/event_log.h"
#include "support/engine_rig.h"
#include "support/scripted_reply.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::ReplyScript;

class TimeServiceTest : public ::testing::Test {
protected:
    TimeServiceTest() {
        settings.load(IniDocument());
        settings.updateUnitSeconds();
        rig.addServer("lan", "10.0.0.1");
        rig.answerPings();
    }

    testing::EngineRig rig;
    UpdateSettings settings;
    EventLog eventLog{rig.clock, std::filesystem::path(::testing::TempDir()) / "service.log"};
    int ended = 0;
    TimeService service{{rig.context, settings, eventLog, nullptr, nullptr},
                        {nullptr, nullptr, [this] { ++ended; }, nullptr}};
};

TEST_F(TimeServiceTest, OneCorrectionAtStartEvenWhenItMovesTheClockPastTheInterval) {
    // The clock is five hours behind, and no limit holds the correction back:
    // the step it makes at start lies beyond the 4-hour interval on the wall
    // clock, but the interval runs on the monotonic clock.
    rig.context.correctionLimit = 0;
    rig.serveScript(ReplyScript::Normal, 5h, 20);
    service.start();
    rig.loop.runFor(1h);
    EXPECT_EQ(rig.clock.setRequests().size(), 1u);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(rig.events.count("Synchronized with lan"), 1u);

    // The next comes when the interval has passed, not before.
    rig.serveScript(ReplyScript::Normal, 0s, 20);
    rig.loop.runFor(2h + 59min);
    EXPECT_EQ(ended, 1);
    rig.loop.runFor(2min);
    EXPECT_EQ(ended, 2);
}

TEST_F(TimeServiceTest, BetweenUpdatesOnlyTheLogsRetentionWakesIt) {
    rig.serveScript(ReplyScript::Normal, 10ms, 20);
    service.start();
    rig.loop.runFor(1min);
    const auto before = rig.loop.wakeUps();
    rig.loop.runFor(3h);
    // Three wake-ups an hour keep the log file's retention; nothing else ticks.
    EXPECT_EQ(rig.loop.wakeUps() - before, 9u);
    EXPECT_EQ(ended, 1);
}

} // namespace
} // namespace quorvex
