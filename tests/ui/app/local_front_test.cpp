// The window that keeps the time itself: its updates run through the same
// time service as quorvex-sync --service, on the window's own event loop,
// against a fake server.

#include "config/drift_history.h"
#include "support/fake_network.h"
#include "support/scripted_reply.h"
#include "ui/pages/page_test_support.h"
#include "ui/pages/server_fixtures.h"
#include "ui/support/ui_test_harness.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace quorvex::ui::testing {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::FakeNetwork;
using quorvex::testing::ReplyScript;

class LocalFrontTest : public ::testing::Test {
protected:
    // One server whose clock is behind ours by lag, 10 ms away; it answers pings too.
    void serve(std::chrono::milliseconds lag) {
        h.context->serverList.insertServer(makeServer("alpha", "10.0.0.1"));
        FakeNetwork& network = *h.network;
        network.setOneWayDelay([] { return std::chrono::microseconds{5000}; });
        network.setUdpServer(
            [this, lag](const IpAddress&, std::uint16_t, std::span<const std::byte> request) {
                return quorvex::testing::scriptedReplies(ReplyScript::Normal, request,
                                                         h.clock.nowUtc() - lag);
            });
        const FakeNetwork::IcmpKind raw{true, std::nullopt};
        network.setIcmp(raw, [raw](std::span<const std::byte> request) {
            return std::vector<quorvex::testing::Datagram>{FakeNetwork::echoReplyFor(request, raw)};
        });
    }
    bool updated() {
        return waitFor([&] { return h.front->lastUpdate().sequence != 0 && !h.front->updating(); });
    }
    bool eventSays(const std::string& text) {
        const std::vector<std::string> lines = h.eventLog->lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    UiTestHarness h;
};

TEST_F(LocalFrontTest, AnUpdateAtStartRunsThroughTheServiceIntoTheHistoryTheRecordsAndTheLog) {
    serve(1250ms);
    QSignalSpy updating(h.front.get(), &ServiceFront::updatingChanged);
    QSignalSpy last(h.front.get(), &ServiceFront::lastUpdateChanged);
    QSignalSpy chart(h.front.get(), &ServiceFront::driftHistoryChanged);
    h.front->start(); // synchronise on start-up is on by default
    ASSERT_TRUE(updated());

    const UpdateOutcome outcome = h.front->lastUpdate();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_TRUE(outcome.clockSet);
    EXPECT_EQ(outcome.serverName, "alpha");
    EXPECT_LE(std::abs(outcome.offsetMs + 1250), 2) << outcome.offsetMs; // our clock was ahead
    EXPECT_EQ(h.updatesStarted(), 1);
    ASSERT_GE(updating.count(), 2);
    EXPECT_TRUE(updating.first().at(0).toBool());
    EXPECT_FALSE(updating.last().at(0).toBool());
    EXPECT_EQ(last.count(), 1);

    // The correction is in the chart, and in its file; the counters were saved.
    EXPECT_EQ(chart.count(), 1);
    ASSERT_EQ(h.front->driftHistory().size(), 1u);
    EXPECT_EQ(h.front->driftHistory().front().offsetMs, outcome.offsetMs);
    DriftHistory reloaded(h.folder.filePath("quorvex-drift.ini").toStdString());
    reloaded.load();
    EXPECT_EQ(reloaded.samples(), h.front->driftHistory());
    EXPECT_GE(h.recordSaves, 1);
    EXPECT_EQ(h.front->statistics().NumberOfCorrections, 1u);
    EXPECT_TRUE(eventSays("Synchronized with alpha"));

    // The next update one interval (4 hours) from the start, nothing sooner.
    const std::int64_t now =
        std::chrono::floor<std::chrono::seconds>(h.clock.nowUtc()).time_since_epoch().count();
    ASSERT_TRUE(h.front->nextUpdateUtc().has_value());
    EXPECT_NEAR(static_cast<double>(*h.front->nextUpdateUtc() - now), 14400.0, 3.0);
    // A window in the tray wakes only to show the new status message; the
    // service keeps its own timers.
    EXPECT_EQ(h.front->timeUntilDuty(), 0ms);
    h.front->tick();
    EXPECT_FALSE(h.front->timeUntilDuty().has_value());
}

TEST_F(LocalFrontTest, ADryRunAddsNothingToTheDriftHistory) {
    serve(5ms);
    h.context->dryRun = true;
    h.front->start();
    ASSERT_TRUE(updated());
    EXPECT_TRUE(h.front->lastUpdate().succeeded);
    EXPECT_TRUE(h.front->driftHistory().empty());
    EXPECT_FALSE(QFile::exists(h.folder.filePath("quorvex-drift.ini")));
}

TEST_F(LocalFrontTest, WhileTheKeeperIsChosenUpdatesWaitAndBesideAnotherTheyAreDropped) {
    serve(5ms);
    h.front->setClockKeeper(LocalFront::ClockKeeper::Deciding);
    h.front->start();
    h.front->updateNow();
    QTest::qWait(50);
    EXPECT_EQ(h.updatesStarted(), 0);
    // Chosen: the update that waited runs, once.
    h.front->setClockKeeper(LocalFront::ClockKeeper::Quorvex);
    ASSERT_TRUE(updated());
    EXPECT_EQ(h.updatesStarted(), 1);

    // Another service keeps the time: "Update PC Clock Now" offers the
    // choice again and starts nothing; nor does the platform's clock dialog.
    h.front->setClockKeeper(LocalFront::ClockKeeper::Other);
    QSignalSpy asked(h.front.get(), &LocalFront::updateAskedOfOtherKeeper);
    h.front->updateNow();
    h.front->clockSettingsClosed();
    QTest::qWait(50);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(h.updatesStarted(), 1);
}

} // namespace
} // namespace quorvex::ui::testing
