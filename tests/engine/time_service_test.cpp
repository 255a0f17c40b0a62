// The time service on the fake clock and network: what it does at start and
// how rarely it wakes between updates.

#include "config/ini_document.h"
#include "config/records_store.h"
#include "config/settings_store.h"
#include "config/update_settings.h"
#include "engine/server_edit.h"
#include "engine/time_service.h"
#include "engine/time_service_observer.h"
#include "eventlog/event_log.h"
#include "support/engine_rig.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"
#include "support/scripted_reply.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using namespace std::chrono_literals;
using testing::fileText;
using testing::ReplyScript;

class TimeServiceTest : public ::testing::Test {
protected:
    TimeServiceTest() {
        settings.load(IniDocument());
        settings.updateUnitSeconds();
        rig.addServer("lan", "10.0.0.1");
        rig.answerPings();
    }

    testing::ScratchFolder folder{"quorvex-service"};
    testing::EngineRig rig;
    UpdateSettings settings;
    EventLog eventLog{rig.clock, folder / "service.log"};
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

TEST_F(TimeServiceTest, AFailedRewriteOfTheLogIsToldThroughItsHookAsItHappens) {
    // A folder where the file should be: every save fails.
    const auto blocked = folder / "blocked.log";
    std::filesystem::create_directories(blocked);
    EventLog blockedLog{rig.clock, blocked};
    blockedLog.attach();
    blockedLog.resetRewriteTimer();
    std::vector<std::string> told;
    TimeService window{
        {rig.context, settings, blockedLog, nullptr, nullptr},
        {nullptr, nullptr, nullptr, [&told](const std::string& error) { told.push_back(error); }}};
    settings.SynchronizeOnStartup = 0;
    window.start();
    blockedLog.postMessage("to be saved");
    rig.loop.runFor(19min);
    EXPECT_TRUE(told.empty());
    // The service looks every 20 minutes; the rewrite is due 20 minutes
    // after the last one, so it comes at the first or the second look.
    rig.loop.runFor(22min);
    ASSERT_FALSE(told.empty());
    EXPECT_FALSE(told.front().empty());
    window.stop();
}

// What a face of the service hears, in order.
class RecordingObserver : public TimeServiceObserver {
public:
    std::vector<std::string> heard;

    void statusChanged(const std::string& text) override { heard.push_back("status " + text); }
    void updateStarted() override { heard.push_back("started"); }
    void updateFinished(const std::optional<UpdateOutcome>& outcome) override {
        heard.push_back(outcome ? "finished " + outcome->serverName : "finished");
    }
    void serversChanged() override { heard.push_back("servers"); }
    void updateSettingsChanged() override { heard.push_back("update settings"); }
    void logSettingsChanged() override { heard.push_back("log settings"); }
    void statisticsChanged() override { heard.push_back("statistics"); }
    void driftHistoryChanged() override { heard.push_back("drift history"); }
    void eventsChanged() override { heard.push_back("events"); }
    void nextUpdateChanged() override { heard.push_back("next update"); }

    std::size_t count(const std::string& what) const {
        return static_cast<std::size_t>(std::count(heard.begin(), heard.end(), what));
    }
    std::size_t index(const std::string& prefix) const {
        for (std::size_t i = 0; i < heard.size(); ++i) {
            if (heard[i].starts_with(prefix)) {
                return i;
            }
        }
        return heard.size();
    }
};

// The service as the one model of its state, saving to a settings file that
// another running copy edits too.
class TimeServiceModelTest : public ::testing::Test {
protected:
    TimeServiceModelTest() {
        settings.load(IniDocument());
        settings.SynchronizeOnStartup = 0;
        settings.updateUnitSeconds();
        records.load(IniDocument());
        rig.answerPings();
        rig.context.statusText.setChangeHandler(
            [this](const std::string&) { service.statusTextChanged(); });
        service.addObserver(observer);
    }
    ~TimeServiceModelTest() override { rig.context.statusText.setChangeHandler(nullptr); }

    ServerEdit server(const std::string& name, const std::string& address, int priority = 5) {
        ServerEdit edit;
        edit.name = name;
        edit.address = address;
        edit.priority = priority;
        return edit;
    }

    testing::ScratchFolder folder{"quorvex-service-model"};
    testing::EngineRig rig;
    UpdateSettings settings;
    SettingsStore store{folder / "quorvex.ini"};
    RecordsStore records{store, rig.context.serverList, rig.context.driftStatistics};
    EventLog eventLog{rig.clock, folder / "service.log"};
    TimeService service{{rig.context, settings, eventLog, nullptr, nullptr, &store, &records},
                        {[this] { records.refreshIfChanged(); }, nullptr, nullptr, nullptr}};
    RecordingObserver observer;
};

TEST_F(TimeServiceModelTest, AnUpdateIsToldOnceWithTheNewStateBeforeItsEnd) {
    ASSERT_TRUE(service.setServer(server("lan", "10.0.0.1")).done());
    rig.serveScript(ReplyScript::Normal, 40ms, 20);
    service.start();
    observer.heard.clear();

    service.updateNow(true);
    EXPECT_TRUE(service.updateRunning());
    ASSERT_TRUE(rig.runUntil([&] { return observer.count("finished lan") == 1; }));
    // A window that reads the state when it hears of the end reads the new one.
    const std::size_t end = observer.index("finished");
    EXPECT_EQ(observer.index("started"), 0u);
    EXPECT_LT(observer.index("status lan Last update: 0s 40ms"), end);
    EXPECT_LT(observer.index("statistics"), end);
    EXPECT_LT(observer.index("servers"), end); // the record's counters
    EXPECT_FALSE(service.updateRunning());
    EXPECT_EQ(service.lastUpdate()->serverName, "lan");
    EXPECT_EQ(service.statistics().NumberOfAttempts, 1u);

    // An event is told; the log's periodic rewrite, which reloads the same
    // lines, is not: between updates nothing changes, and nothing is told.
    eventLog.attach();
    eventLog.postMessage("Something happened");
    ASSERT_TRUE(rig.runUntil([&] { return observer.count("events") == 1; }));
    const std::size_t told = observer.heard.size();
    const std::uint64_t generation = eventLog.generation();
    rig.loop.runFor(std::chrono::minutes{30});
    EXPECT_GT(eventLog.generation(), generation); // it was rewritten
    EXPECT_EQ(observer.heard.size(), told) << observer.heard.back();
}

TEST_F(TimeServiceModelTest, ChangesAreCheckedAsThePagesCheckThemAndMergedWithAnotherCopys) {
    service.start();
    observer.heard.clear();
    // Refused as the Servers page refuses it; nothing is saved or told.
    const TimeService::ChangeResult refused = service.setServer(server("lan", "10.0.0.1", 11));
    EXPECT_EQ(refused.kind, TimeService::ChangeResult::Kind::Invalid);
    EXPECT_EQ(refused.message, "The priority must be a whole number from 0 to 10, not 11.");
    EXPECT_TRUE(observer.heard.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "quorvex.ini"));

    ASSERT_TRUE(service.setServer(server("lan", "10.0.0.1", 7)).done());
    EXPECT_EQ(observer.count("servers"), 1u);
    // Another copy (quorvex-sync --add) adds a server meanwhile; the next
    // change keeps it, and shows it.
    ASSERT_FALSE(store.write([](IniDocument& document) {
        ServerList list;
        list.load(document);
        ServerEdit other;
        other.name = "other";
        other.address = "10.0.0.2";
        applyServerEdit(list, other);
        list.save(document);
    }));
    ServerEdit portOnly;
    portOnly.name = "LAN"; // the same server, whatever the case
    portOnly.address = "10.0.0.1:1123";
    ASSERT_TRUE(service.setServer(portOnly).done());
    const std::string stored = fileText(folder / "quorvex.ini");
    EXPECT_NE(stored.find("ServerName=other"), std::string::npos) << stored;
    EXPECT_NE(stored.find("ServerAddress=10.0.0.1:1123"), std::string::npos);
    EXPECT_NE(stored.find("Priority=7"), std::string::npos); // not given, kept
    EXPECT_EQ(service.servers().size(), 2u);
    EXPECT_EQ(service.removeServer("nope").kind, TimeService::ChangeResult::Kind::NotFound);

    // The schedule follows a new interval at once; a refused one leaves it.
    const std::int64_t nextBefore = service.nextUpdateUtc();
    UpdateSettings wrong = service.updateSettings();
    wrong.SafetyFactor = 1;
    EXPECT_EQ(service.setUpdateSettings(wrong).message,
              "SafetyFactor: Please enter an integer between 2 and 10.");
    EXPECT_EQ(service.nextUpdateUtc(), nextBefore);
    UpdateSettings hourly = service.updateSettings();
    hourly.FixedInterval = 1;
    observer.heard.clear();
    ASSERT_TRUE(service.setUpdateSettings(hourly).done());
    EXPECT_EQ(service.nextUpdateUtc(), nextBefore - 3 * 3600);
    EXPECT_EQ(observer.count("update settings"), 1u);
    EXPECT_EQ(observer.count("next update"), 1u);
    EXPECT_NE(fileText(folder / "quorvex.ini").find("FixedInterval=1"), std::string::npos);

    EXPECT_EQ(service.setLogSettings({31, true}).kind, TimeService::ChangeResult::Kind::Invalid);
    ASSERT_TRUE(service.setLogSettings({10, false}).done());
    EXPECT_EQ(service.logSettings(), (LogSettings{10, false}));
    EXPECT_EQ(observer.count("log settings"), 1u);
    EXPECT_NE(fileText(folder / "quorvex.ini").find("HistoryLength=10"), std::string::npos);
}

TEST_F(TimeServiceModelTest, HeldUpdatesWaitForTheKeepersChoiceOrAreDropped) {
    ASSERT_TRUE(service.setServer(server("lan", "10.0.0.1")).done());
    rig.serveScript(ReplyScript::Normal, 40ms, 20);
    // While the user chooses who keeps the clock, the update asked for waits.
    service.setUpdates(TimeService::Updates::Wait);
    service.start();
    observer.heard.clear();
    service.updateNow(true);
    rig.loop.runFor(std::chrono::minutes{1});
    EXPECT_EQ(observer.count("started"), 0u);
    EXPECT_FALSE(service.updateRunning());
    EXPECT_EQ(rig.clock.setRequests().size(), 0u);

    // This program chosen: the waiting update runs at once.
    service.setUpdates(TimeService::Updates::Run);
    EXPECT_TRUE(service.updateRunning());
    ASSERT_TRUE(rig.runUntil([&] { return observer.count("finished lan") == 1; }));

    // Another program keeps the clock: neither the user's update nor the
    // schedule's start one, and none is left to start when it is chosen again.
    service.setUpdates(TimeService::Updates::Drop);
    service.updateNow(true);
    EXPECT_FALSE(rig.context.manualUpdate.load());
    rig.loop.runFor(std::chrono::hours{5});
    EXPECT_EQ(observer.count("started"), 1u);
    service.setUpdates(TimeService::Updates::Run);
    EXPECT_FALSE(service.updateRunning());
}

} // namespace
} // namespace quorvex
