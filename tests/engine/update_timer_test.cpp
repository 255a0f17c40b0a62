/*
 * Tests the update timer's work on each tick, on a fake clock driven by a virtual event loop. It
 * checks three things: that tick and cycle-end notices reach subscribers, that a requested update
 * becomes a cycle through CycleControl, and when the status text counts as changed, draws
 * attention or expires. The fixture builds an engine context from services that never reach a
 * network, drop every event and answer No. On that context it builds the cycle control, then the
 * timer that drives it. Free functions for a zone's daylight state and abbreviation, and for
 * status pane edges, are checked at the end.
 */
#include "engine/cycle_control.h"
#include "engine/engine_context.h"
#include "engine/update_timer.h"
#include "eventlog/event_sink.h"
#include "platform/network.h"
#include "platform/question.h"
#include "support/fake_clock.h"
#include "support/virtual_event_loop.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvex {
namespace {

using testing::FakeClock;

// The tick never reaches the network in these tests.
class NoNetwork : public Network {
public:
    // Every call gives an empty result, a null socket or identifier 1, so a cycle that did reach
    // the network would find nothing to talk to.
    ResolveResult resolve(const std::string&, std::stop_token) override { return {}; }
    std::unique_ptr<UdpSocket> openUdp() override { return nullptr; }
    std::unique_ptr<IcmpSocket> openIcmp(IpAddress::Family) override { return nullptr; }
    std::uint16_t processIdentifier() const override { return 1; }
};

class DiscardEvents : public EventSink {
public:
    void postMessage(const std::string&) override {}
};

// Keeps each identifier it is posted, in order; the lock lets the test read the list while a
// notification may arrive from another thread.
class RecordingSubscriber : public TickSubscriber {
public:
    void postTimer(int identifier) override {
        std::lock_guard lock(m_mutex);
        m_received.push_back(identifier);
    }
    std::vector<int> takeReceived() {
        std::lock_guard lock(m_mutex);
        // std::exchange hands back the list and leaves it empty, so each call returns only what
        // arrived since the previous one.
        return std::exchange(m_received, {});
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_received;
};

// Members are built in declaration order, so the clock and loop exist before the context that
// refers to them, and the timer, which holds the cycle control, is destroyed before it.
class UpdateTimerTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Each step the virtual loop takes moves the fake clock by the same amount, so running the
    // loop is how time passes in these tests.
    testing::VirtualEventLoop loop{[this](std::chrono::microseconds step) { clock.advance(step); }};
    NoNetwork network;
    FixedAnswer question{loop, Answer::No};
    DiscardEvents events;
    EngineContext context{EngineServices{loop, clock, network, question, events}};
    CycleControl cycles{context};
    UpdateTimer timer{context, &cycles};
};

TEST_F(UpdateTimerTest, AfterACycleEverySubscriberGetsCycleEndedBeforeTheTickOnce) {
    auto first = std::make_shared<RecordingSubscriber>();
    auto second = std::make_shared<RecordingSubscriber>();
    timer.subscribeTicks(first);
    timer.subscribeTicks(second);
    // Subscribing the same object again must not make it hear each notice twice.
    timer.subscribeTicks(first); // no duplicates

    context.cycleFinished = true;
    timer.onTick(TickSubscriber::EveryTick);
    // A finished cycle adds one notice ahead of the tick's own, and the tick clears the flag so
    // that end is told only once.
    EXPECT_EQ(first->takeReceived(), (std::vector<int>{2, 1}));
    EXPECT_EQ(second->takeReceived(), (std::vector<int>{2, 1}));
    EXPECT_FALSE(context.cycleFinished);

    timer.onTick(TickSubscriber::EveryTick);
    EXPECT_EQ(first->takeReceived(), (std::vector<int>{1}));
    EXPECT_EQ(second->takeReceived(), (std::vector<int>{1}));
}

TEST_F(UpdateTimerTest, DropsASubscriberWhoseOwnerIsGoneAndLetsOthersLeaveDuringATick) {
    auto gone = std::make_shared<RecordingSubscriber>();
    auto stays = std::make_shared<RecordingSubscriber>();

    // A subscriber that leaves from inside its own notification.
    class Leaving : public TickSubscriber {
    public:
        explicit Leaving(UpdateTimer& timer) : m_timer(timer) {}
        void postTimer(int) override {
            ++calls;
            m_timer.unsubscribeTicks(this);
        }
        int calls = 0;

    private:
        UpdateTimer& m_timer;
    };
    auto leaving = std::make_shared<Leaving>(timer);

    timer.subscribeTicks(gone);
    timer.subscribeTicks(leaving);
    timer.subscribeTicks(stays);
    // The weak pointer shows the timer does not keep a subscriber alive: once the test drops its
    // own reference the object is gone.
    std::weak_ptr<RecordingSubscriber> watch = gone;
    gone.reset();
    ASSERT_TRUE(watch.expired());

    // The expired entry is skipped, Leaving is told once and removes itself while the list is
    // being walked, and stays still hears both ticks.
    timer.onTick(TickSubscriber::EveryTick);
    timer.onTick(TickSubscriber::EveryTick);
    EXPECT_EQ(stays->takeReceived(), (std::vector<int>{1, 1}));
    EXPECT_EQ(leaving->calls, 1);

    timer.unsubscribeTicks(stays.get());
    timer.onTick(TickSubscriber::EveryTick);
    EXPECT_TRUE(stays->takeReceived().empty());
}

TEST_F(UpdateTimerTest, ARequestedUpdateStartsACycleWhoseEndIsToldAtTheNextTick) {
    auto subscriber = std::make_shared<RecordingSubscriber>();
    timer.subscribeTicks(subscriber);
    std::vector<bool> trayStates;
    std::mutex trayMutex;
    context.setTrayIconHandler([&](bool synchronized) {
        std::lock_guard lock(trayMutex);
        trayStates.push_back(synchronized);
    });

    // manualUpdate marks the request as the user's; the cycle's end clears it again.
    context.updateRequested = true;
    context.manualUpdate = true;
    timer.onTick(TickSubscriber::EveryTick);
    EXPECT_FALSE(context.updateRequested);
    EXPECT_TRUE(cycles.hasCycle());

    // An empty list: no attempt, the end steps, and the tray left alone (a
    // first start has no servers, and nothing has failed).
    ASSERT_TRUE(loop.runUntil([&] { return cycles.cycleEnded(); }, std::chrono::seconds{10}));
    // runUntil above drives the virtual loop for at most ten seconds of fake time; with no servers
    // the cycle counts as not succeeded, yet the last-update record keeps sequence 0.
    EXPECT_EQ(cycles.lastCycleSucceeded(), false);
    EXPECT_FALSE(context.cycleRunning);
    EXPECT_FALSE(context.manualUpdate);
    {
        std::lock_guard lock(trayMutex);
        EXPECT_TRUE(trayStates.empty());
    }
    EXPECT_EQ(context.lastUpdate.get().sequence, 0u);

    // The end is told once: an empty list ends the cycle within the tick
    // that started it, which tells it at once.
    timer.onTick(TickSubscriber::EveryTick);
    // The CycleEnded and the first EveryTick were posted by the tick that started the cycle, the
    // second EveryTick by the tick just made; a second CycleEnded here would mean the end was told
    // twice.
    EXPECT_EQ(subscriber->takeReceived(),
              (std::vector<int>{TickSubscriber::CycleEnded, TickSubscriber::EveryTick,
                                TickSubscriber::EveryTick}));
}

TEST_F(UpdateTimerTest, ShowsANewMessageWithAttentionOnceIgnoringLetterCase) {
    // No text has been set yet, so start reports no change.
    TickOutcome outcome = timer.start();
    EXPECT_FALSE(outcome.statusChanged);

    // setStatusText fills each %s with the next argument.
    context.setStatusText("Trying %s.", "alpha");
    outcome = timer.onTick(TickSubscriber::EveryTick);
    EXPECT_TRUE(outcome.statusChanged);
    EXPECT_TRUE(outcome.runAttention);
    EXPECT_EQ(outcome.statusText, "Trying alpha.");

    // The same text again, and a text that differs only in case: shown once.
    context.setStatusText("Trying %s.", "alpha");
    EXPECT_FALSE(timer.onTick(TickSubscriber::EveryTick).statusChanged);
    context.setStatusText("TRYING %s.", "ALPHA");
    outcome = timer.onTick(TickSubscriber::EveryTick);
    EXPECT_FALSE(outcome.statusChanged);
    // The shown text keeps the case of the first version, not of the later one that was ignored.
    EXPECT_EQ(timer.shownStatus(), "Trying alpha.");

    // An emptied message is shown without attention.
    context.statusText.setText("");
    outcome = timer.onTick(TickSubscriber::EveryTick);
    EXPECT_TRUE(outcome.statusChanged);
    EXPECT_FALSE(outcome.runAttention);
    EXPECT_EQ(outcome.statusText, "");
}

TEST_F(UpdateTimerTest, AMessageExpiresOneHundredHoursAfterItWasShownWithAttention) {
    // 0xFFFF'0000 leaves 65,536 ms before a 32-bit tick wraps; after the 5,000 ms below only
    // 60,536 remain, so the expiry deadline lies past the wrap.
    clock.setTick(0xFFFF'0000u); // the expiry must survive the wrap of the tick
    timer.start();
    context.setStatusText("Failed %s (%s).", "a", "b");
    ASSERT_TRUE(timer.onTick(TickSubscriber::EveryTick).runAttention);
    clock.advanceTick(5000);
    // The expiry is counted from attentionShown, 5,000 ms after the tick that first showed the
    // text.
    timer.attentionShown();

    clock.advanceTick(UpdateTimer::StatusExpiryMs);
    // Exactly StatusExpiryMs after attentionShown the text is still kept; one millisecond more
    // clears it.
    EXPECT_FALSE(timer.onTick(TickSubscriber::EveryTick).statusChanged);
    EXPECT_EQ(context.statusText.text(), "Failed a (b).");

    clock.advanceTick(1);
    const TickOutcome outcome = timer.onTick(TickSubscriber::EveryTick);
    EXPECT_EQ(context.statusText.text(), "");
    EXPECT_TRUE(outcome.statusChanged);
    EXPECT_FALSE(outcome.runAttention);

    // The expiry restarted from that moment.
    context.setStatusText("Trying %s.", "c");
    // No attentionShown call follows this time, and the text is still there StatusExpiryMs later.
    timer.onTick(TickSubscriber::EveryTick);
    clock.advanceTick(UpdateTimer::StatusExpiryMs);
    timer.onTick(TickSubscriber::EveryTick);
    EXPECT_EQ(context.statusText.text(), "Trying c.");
}

// isDaylightTime needs both hasDaylightRule and the Daylight phase; both names here abbreviate to
// CEST by their initials, so only the German daylight name below shows which name is used.
TEST(ZoneDisplay, DaylightNeedsBothTransitionRules) {
    ZoneInfo zone{"Central European Standard Time", "Central European Summer Time", false,
                  ZonePhase::Daylight};
    EXPECT_FALSE(isDaylightTime(zone));
    EXPECT_EQ(zoneAbbreviation(zone), "CEST");

    zone.hasDaylightRule = true;
    EXPECT_TRUE(isDaylightTime(zone));
    EXPECT_EQ(zoneAbbreviation(zone), "CEST");
    zone.daylightName = "Mitteleuropaeische Sommerzeit";
    EXPECT_EQ(zoneAbbreviation(zone), "MS");

    zone.phase = ZonePhase::Standard;
    EXPECT_FALSE(isDaylightTime(zone));
    zone.phase = ZonePhase::Unknown;
    EXPECT_FALSE(isDaylightTime(zone));
}

TEST(ZoneDisplay, NamesWithoutSpacesStayWhole) {
    // A name without spaces is returned whole; in daylight with a rule AEDT is taken over AEST,
    // and an empty name gives an empty abbreviation.
    EXPECT_EQ(zoneAbbreviation(ZoneInfo{"UTC", "", false, ZonePhase::Standard}), "UTC");
    EXPECT_EQ(zoneAbbreviation(ZoneInfo{"CEST", "", false, ZonePhase::Standard}), "CEST");
    EXPECT_EQ(zoneAbbreviation(ZoneInfo{"AEST", "AEDT", true, ZonePhase::Daylight}), "AEDT");
    EXPECT_EQ(zoneAbbreviation(ZoneInfo{"", "", false, ZonePhase::Standard}), "");
}

// Edges run from the right with c = 7: the last pane is 30 + 2c wide up to 800, the middle 90 + 2c
// before it, the first 60 + 2c before that, so edges[0] = 800 - 6c - 180; edges[3] is -1.
TEST(StatusPaneLayout, EachPaneIsItsTextPlusTwoAverageCharacters) {
    // 52 letters of 7 px: c = (364 / 26 + 1) / 2 = 7.
    PaneEdges edges = layoutStatusPanes(800, true, 364, 60, 90, 30);
    EXPECT_EQ(edges.edges[0], 800 - 42 - 180);
    EXPECT_EQ(edges.edges[1], 800 - 28 - 120);
    EXPECT_EQ(edges.edges[2], 800 - 14 - 30);
    EXPECT_EQ(edges.edges[3], -1);

    // An empty text is two average characters wide.
    edges = layoutStatusPanes(800, true, 364, 60, 90, 0);
    EXPECT_EQ(edges.edges[3 - 1], 800 - 14);

    // With the second argument false the expected edges do not follow that sum: they sit 25 px
    // apart from 400.
    edges = layoutStatusPanes(500, false, 364, 60, 90, 30);
    EXPECT_EQ(edges.edges[0], 400);
    EXPECT_EQ(edges.edges[1], 425);
    EXPECT_EQ(edges.edges[2], 450);
    EXPECT_EQ(edges.edges[3], -1);
}

} // namespace
} // namespace quorvex
