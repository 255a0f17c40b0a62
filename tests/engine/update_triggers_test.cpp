// Retries after a failure, the network's return, wake-ups and jumps of the
// wall clock, on the fake clock with real cycles against the fake network.

#include "engine/cycle_control.h"
#include "engine/update_timer.h"
#include "engine/update_triggers.h"
#include "support/engine_rig.h"
#include "support/fake_system_event_source.h"
#include "support/scripted_reply.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::ReplyScript;

class UpdateTriggersTest : public ::testing::Test {
protected:
    UpdateTriggersTest() {
        rig.addServer("Office", "10.0.0.1");
        rig.context.driftStatistics.setUpdateSpan(4 * 3600); // the default interval, s
        rig.context.statusText.setChangeHandler([this](const std::string& text) {
            std::lock_guard lock(m_mutex);
            m_statusTexts.push_back(text);
        });
        timer.subscribeTicks(triggers);
        source.start([this](SystemEvent event) { triggers->notify(event); });
    }
    ~UpdateTriggersTest() override {
        source.stop();
        cycles.stopSyncCycle();
        rig.context.statusText.setChangeHandler(nullptr);
    }

    // One tick; a cycle it starts runs to its end, which the next tick tells.
    // Returns whether a cycle ran.
    bool tick() {
        const bool starting = rig.context.updateRequested.load();
        timer.onTick(TickSubscriber::EveryTick);
        if (!starting) {
            return false;
        }
        EXPECT_TRUE(rig.runUntil([this] { return cycles.cycleEnded(); }));
        timer.onTick(TickSubscriber::EveryTick);
        return true;
    }
    // Moves the clock on and ticks; whether an update was asked for.
    bool after(std::chrono::seconds wait) {
        rig.clock.advance(wait);
        tick();
        return rig.context.updateRequested.load();
    }
    std::string lastStatus() {
        std::lock_guard lock(m_mutex);
        return m_statusTexts.empty() ? std::string() : m_statusTexts.back();
    }
    void recordUpdate(bool succeeded) {
        UpdateOutcome outcome;
        outcome.succeeded = succeeded;
        outcome.utcSeconds =
            std::chrono::floor<std::chrono::seconds>(rig.clock.nowUtc()).time_since_epoch().count();
        rig.context.lastUpdate.record(outcome);
    }

    testing::EngineRig rig;
    CycleControl cycles{rig.context};
    UpdateTimer timer{rig.context, &cycles};
    std::shared_ptr<UpdateTriggers> triggers = std::make_shared<UpdateTriggers>(rig.context);
    testing::FakeSystemEventSource source;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_statusTexts;
};

TEST_F(UpdateTriggersTest, FailedUpdatesAreRetriedAfterOneTwoAndFourMinutesUntilOneSucceeds) {
    rig.network.refuseConnect(true); // offline at login
    rig.context.updateRequested = true;
    ASSERT_TRUE(tick());
    EXPECT_EQ(rig.context.lastUpdate.get().succeeded, false);
    // Fake local time is UTC, 17:05:09 at the start.
    EXPECT_EQ(lastStatus(), "Next try in 1 min, at 17:06.");
    EXPECT_EQ(triggers->timeUntilWork(), 60'000ms);

    // A try that falls due during a cycle waits for its end, and a process
    // that sleeps until then is not kept awake meanwhile.
    rig.context.cycleRunning = true;
    EXPECT_FALSE(after(60s));
    EXPECT_EQ(triggers->timeUntilWork(), std::nullopt);
    rig.context.cycleRunning = false;
    EXPECT_TRUE(after(0s));
    ASSERT_TRUE(tick());
    EXPECT_EQ(lastStatus(), "Next try in 2 min, at 17:08.");

    for (const auto delay : {120s, 240s, 480s}) {
        EXPECT_FALSE(after(delay - 1s)) << delay.count();
        EXPECT_TRUE(after(1s)) << delay.count();
        ASSERT_TRUE(tick());
    }
    EXPECT_EQ(lastStatus(), "Next try in 16 min, at 17:36.");

    // The network is back: the fifth try succeeds, and no more follow.
    rig.network.refuseConnect(false);
    rig.serveScript(ReplyScript::Normal, 3s);
    EXPECT_FALSE(after(959s));
    EXPECT_TRUE(after(1s));
    ASSERT_TRUE(tick());
    EXPECT_TRUE(rig.context.lastUpdate.get().succeeded);
    EXPECT_EQ(triggers->timeUntilWork(), std::nullopt);
    EXPECT_FALSE(after(3600s));
    EXPECT_EQ(triggers->nextRetryUtc(), std::nullopt);
}

TEST_F(UpdateTriggersTest, NoRetryWhenTheSystemRefusesTheClockOrTheUserStartedTheUpdate) {
    rig.serveScript(ReplyScript::Normal, 3s);
    rig.clock.refuseSetWith(ClockSetOutcome::NotAuthorised);
    rig.context.updateRequested = true;
    ASSERT_TRUE(tick());
    EXPECT_TRUE(rig.context.lastUpdate.get().clockRefused);
    EXPECT_FALSE(after(3600s));

    rig.clock.refuseSetWith(ClockSetOutcome::Set);
    rig.network.refuseConnect(true);
    rig.context.manualUpdate = true; // "Update PC Clock Now"
    rig.context.updateRequested = true;
    ASSERT_TRUE(tick());
    EXPECT_FALSE(rig.context.lastUpdate.get().succeeded);
    EXPECT_FALSE(after(3600s));
}

TEST_F(UpdateTriggersTest, TheNetworksReturnUpdatesWithinSecondsWhenTheLastUpdateIsStale) {
    rig.network.refuseConnect(true); // no route to any server
    tick();
    recordUpdate(false);

    // Events that change nothing, or bring no route, ask for nothing.
    ASSERT_TRUE(source.emit(SystemEvent::NetworkChanged));
    EXPECT_FALSE(after(1s));

    rig.network.refuseConnect(false);
    source.emit(SystemEvent::NetworkChanged);
    tick();
    EXPECT_FALSE(rig.context.updateRequested); // addresses and name servers follow the route
    EXPECT_EQ(triggers->timeUntilWork(), 1000ms);
    EXPECT_TRUE(after(1s));
    rig.context.updateRequested = false;

    // A route that comes back while the last update is fresh asks for nothing.
    recordUpdate(true);
    rig.network.refuseConnect(true);
    source.emit(SystemEvent::NetworkChanged);
    tick();
    rig.network.refuseConnect(false);
    source.emit(SystemEvent::NetworkChanged);
    EXPECT_FALSE(after(1s));
    EXPECT_FALSE(after(5s));

    // Nor does an event while the route stays.
    rig.clock.advance(4h);
    source.emit(SystemEvent::NetworkChanged);
    EXPECT_FALSE(after(5s));
}

TEST_F(UpdateTriggersTest, AWakeUpIsToldAndUpdatesOnceTheNetworkIsBack) {
    tick(); // the clocks' first reading
    rig.clock.sleep(3600s);
    // The kernel's word that the clock moved wakes a sleeping service.
    source.emit(SystemEvent::ClockChanged);
    rig.network.refuseConnect(true); // the network did not survive the sleep
    tick();
    EXPECT_TRUE(rig.events.contains("The computer woke up after sleeping for 1 h 00 min."));
    // The wall clock ran on through the sleep: that is no jump.
    for (const std::string& message : rig.events.messages()) {
        EXPECT_EQ(message.find("changed by"), std::string::npos) << message;
    }
    EXPECT_FALSE(after(2s)); // still no route
    EXPECT_FALSE(after(60s));

    rig.network.refuseConnect(false);
    source.emit(SystemEvent::NetworkChanged);
    tick();
    EXPECT_TRUE(after(1s));

    // The login manager's word alone, without a gap on the clocks, also counts.
    rig.context.updateRequested = false;
    recordUpdate(true);
    source.emit(SystemEvent::Resumed);
    tick();
    EXPECT_TRUE(rig.events.contains("The computer woke up from sleep."));
    EXPECT_FALSE(after(1s));
    EXPECT_TRUE(after(1s));
}

TEST_F(UpdateTriggersTest, AJumpOfTheWallClockIsToldUnlessAnUpdateMadeIt) {
    tick();
    rig.clock.setNow(rig.clock.nowUtc() - 90s); // someone set the clock back
    source.emit(SystemEvent::ClockChanged);
    tick();
    EXPECT_TRUE(rig.events.contains("The system clock was changed by -90.0 s, not by an update."));

    // An update that steps the clock 100 s forward is ours: nothing is told.
    const std::size_t before = rig.events.messages().size();
    rig.serveScript(ReplyScript::Normal, 100s);
    rig.context.updateRequested = true;
    ASSERT_TRUE(tick());
    ASSERT_TRUE(rig.context.lastUpdate.get().clockSet);
    tick();
    const std::vector<std::string> messages = rig.events.messages();
    EXPECT_TRUE(std::none_of(
        messages.begin() + static_cast<long>(before), messages.end(),
        [](const std::string& m) { return m.find("changed by") != std::string::npos; }));
    // A second's slew is no jump either.
    rig.clock.setNow(rig.clock.nowUtc() + 1500ms);
    tick();
    EXPECT_EQ(rig.events.count("The system clock was changed by +1.5 s, not by an update."), 0u);
}

} // namespace
} // namespace quorvex
