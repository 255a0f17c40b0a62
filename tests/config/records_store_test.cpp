// Two running copies of the program sharing one settings file: what each
// saves is applied to what the file holds at that moment.

#include "config/records_store.h"
#include "support/scratch_folder.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// One running copy: its own list, statistics and store on the shared file.
struct Copy {
    // The initializer list runs in declaration order, so store, servers and statistics exist
    // before records is built on them; refresh() then loads the file into servers and statistics.
    explicit Copy(const fs::path& file) : store(file), records(store, servers, statistics) {
        records.refresh();
    }
    // Returns a pointer into this copy's own list; the tests change counters through it directly,
    // and each copy is used from one thread.
    ServerRecord* live(const std::string& name) { return servers.findServerLive(name); }

    SettingsStore store;
    ServerList servers;
    DriftStatistics statistics;
    // Must stay declared after the three members it is built on.
    RecordsStore records;
};

ServerRecord server(const std::string& name, int priority = 5) {
    ServerRecord record;
    record.ServerName = name;
    record.ServerAddress = name + ".example";
    record.Priority = priority;
    return record;
}

class RecordsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a file holding A (10 attempts, 8 successes, priority 5), Z
        // (priority 3) and 4 counted attempts.
        m_file = m_folder / "quorvex.ini";
        Copy first(m_file);
        ServerRecord a = server("A");
        a.NumberOfAttempts = 10;
        a.NumberOfSuccess = 8;
        first.servers.insertServer(a);
        first.servers.insertServer(server("Z", 3));
        for (int i = 0; i < 4; ++i)
            first.statistics.countAttempt();
        // save() returns an error text only on failure, so an empty result means the file was
        // written.
        ASSERT_FALSE(first.records.save());
    }
    std::vector<ServerRecord> stored() const {
        // A fresh store and list read what is on disk now, apart from any copy's memory.
        ServerList list;
        list.load(SettingsStore(m_file).read());
        return list.snapshot();
    }
    std::optional<ServerRecord> storedServer(const std::string& name) const {
        for (const ServerRecord& record : stored())
            if (record.ServerName == name)
                return record;
        return std::nullopt;
    }
    DriftFigures storedFigures() const {
        return DriftStatistics::loadFigures(SettingsStore(m_file).read());
    }

    const quorvex::testing::ScratchFolder m_scratch{"quorvex-records"};
    const fs::path m_folder = m_scratch.path();
    fs::path m_file;
};

TEST_F(RecordsStoreTest, TwoCopiesEditingAtOnceLoseNothingAndCountNothingTwice) {
    // Both copies load the same baseline before either one edits.
    Copy one(m_file);
    Copy two(m_file);

    one.servers.insertServer(server("X"));
    one.servers.removeServer("Z");
    one.live("A")->NumberOfAttempts += 3;
    one.statistics.countAttempt();
    one.statistics.countAttempt();

    two.servers.insertServer(server("Y", 7));
    two.live("A")->Timeout = 7;
    two.live("A")->NumberOfAttempts += 2;
    two.live("A")->NumberOfSuccess += 2;
    two.live("Z")->NumberOfAttempts += 1; // counted, but Z is gone by its save
    two.statistics.countAttempt();
    two.statistics.addCorrection(1000, 1, 500, true);

    // The expected totals add up each copy's changes: A's attempts 10 + 3 + 2 = 15, its successes
    // 8 + 2 = 10, and the global attempts 4 + 2 + 1 = 7.
    ASSERT_FALSE(one.records.save());
    ASSERT_FALSE(two.records.save());
    // A second save without new counts adds nothing.
    ASSERT_FALSE(one.records.save());
    ASSERT_FALSE(two.records.save());

    std::vector<std::string> names;
    for (const ServerRecord& record : stored())
        names.push_back(record.ServerName);
    // Y has the highest priority; X was added after A and so stands before it among priority 5; Z
    // was removed by one, so two's count for it is dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"Y", "X", "A"}));
    const ServerRecord a = *storedServer("A");
    EXPECT_EQ(a.Timeout, 7);
    EXPECT_EQ(a.NumberOfAttempts, 15u);
    EXPECT_EQ(a.NumberOfSuccess, 10u);
    const DriftFigures figures = storedFigures();
    EXPECT_EQ(figures.NumberOfAttempts, 7);
    EXPECT_EQ(figures.NumberOfCorrections, 1u);
    EXPECT_EQ(figures.DriftMsecs, 1500.0);
    // Each copy now holds the merged list too.
    EXPECT_EQ(one.servers.lookupServer("A")->Timeout, 7);
    EXPECT_TRUE(one.servers.lookupServer("Y"));
    EXPECT_FALSE(two.servers.lookupServer("Z"));
}

TEST_F(RecordsStoreTest, ARunningCopyTakesUpAnotherCopysEditsBeforeItsNextCycle) {
    Copy service(m_file);
    service.live("A")->NumberOfAttempts += 1; // counted, not yet saved
    // Nothing else has written the file yet, so there is nothing to take up.
    EXPECT_FALSE(service.records.refreshIfChanged());

    Copy command(m_file); // quorvex-sync --add, --remove
    command.servers.insertServer(server("New", 9));
    command.servers.removeServer("Z");
    ASSERT_FALSE(command.records.save());

    // The command's save changed the file, so the service reloads it and keeps its own unsaved
    // count on top: A becomes 10 + 1 = 11.
    EXPECT_TRUE(service.records.refreshIfChanged());
    EXPECT_EQ(service.servers.snapshot().front().ServerName, "New");
    EXPECT_FALSE(service.servers.lookupServer("Z"));
    EXPECT_EQ(service.servers.lookupServer("A")->NumberOfAttempts, 11u);
    // Once taken up, the same file state is not reported again.
    EXPECT_FALSE(service.records.refreshIfChanged());
    ASSERT_FALSE(service.records.save());
    EXPECT_EQ(storedServer("A")->NumberOfAttempts, 11u);
    EXPECT_TRUE(storedServer("New"));
}

TEST_F(RecordsStoreTest, NtsSettingsMadeInOneCopySurviveAnotherCopysCountingSave) {
    Copy window(m_file);
    Copy service(m_file);
    ServerRecord* a = window.live("A");
    a->NTS = 1;
    a->NtsKePort = 4461;
    a->NtsCaFile = "/etc/quorvex/ca.pem";
    // The window's save writes A's changed NTS fields to the file.
    ASSERT_FALSE(window.records.save());

    // The service only counted an attempt: the NTS settings are not its to undo.
    service.live("A")->NumberOfAttempts += 1;
    // The service changed only a counter, and its save must leave the NTS fields as the window
    // stored them.
    ASSERT_FALSE(service.records.save());
    const ServerRecord stored = *storedServer("A");
    EXPECT_EQ(stored.NTS, 1);
    EXPECT_EQ(stored.NtsKePort, 4461);
    EXPECT_EQ(stored.NtsCaFile, "/etc/quorvex/ca.pem");
    EXPECT_EQ(stored.NumberOfAttempts, 11u);
}

TEST_F(RecordsStoreTest, ClearingClearsWhatTheFileHoldsAndLaterCountsAddOnTop) {
    Copy window(m_file);
    Copy service(m_file);
    service.statistics.countAttempt(); // before the clearing, unsaved
    Copy other(m_file);
    other.statistics.countAttempt();
    ASSERT_FALSE(other.records.save()); // 5 attempts in the file now

    // Clearing resets the figures the file holds at this moment (5 attempts) and sets the start
    // time to the given 5000.
    ASSERT_FALSE(window.records.clearStatistics(5000));
    EXPECT_EQ(storedFigures().NumberOfAttempts, 0);
    EXPECT_EQ(storedFigures().StartTime, 5000);

    service.statistics.addCorrection(6000, 0, 250, false);
    ASSERT_FALSE(service.records.save());
    const DriftFigures figures = storedFigures();
    // The service's own counts come on top; what the file held is gone.
    EXPECT_EQ(figures.NumberOfAttempts, 1);
    EXPECT_EQ(figures.NumberOfCorrections, 1u);
    EXPECT_EQ(figures.StartTime, 6000);
    EXPECT_EQ(figures.DriftMsecs, -250.0);
}

TEST_F(RecordsStoreTest, ADryRunSavesItsEditsButNoCounts) {
    Copy dryRun(m_file);
    Copy other(m_file);
    dryRun.servers.insertServer(server("X"));
    dryRun.live("A")->NumberOfAttempts += 5;
    dryRun.statistics.countAttempt();
    other.live("A")->NumberOfAttempts += 1;
    ASSERT_FALSE(other.records.save());

    // These arguments make the save a dry run: the inserted X is written, but A's 5 extra attempts
    // and the global attempt are not.
    ASSERT_FALSE(dryRun.records.save(true, false));
    EXPECT_TRUE(storedServer("X"));
    EXPECT_EQ(storedServer("A")->NumberOfAttempts, 11u); // the other copy's count only
    EXPECT_EQ(storedFigures().NumberOfAttempts, 4);
}

TEST_F(RecordsStoreTest, ALockHeldTooLongFailsTheSaveWhichKeepsItsCountsForTheNext) {
    Copy copy(m_file);
    // Short lock timings keep the wait within the test's time.
    copy.store.setLockTiming({std::chrono::milliseconds(20), std::chrono::milliseconds(150)});
    std::vector<std::string> notices;
    copy.store.setWaitNotice([&](const std::string& text) { notices.push_back(text); });
    copy.statistics.countAttempt();
    copy.live("A")->NumberOfAttempts += 1;

    // The lock is an flock on a separate file beside the settings file. flock locks belong to an
    // open file description, so this descriptor blocks the store's own lock even inside one
    // process.
    const int holder =
        ::open((m_folder / ".quorvex.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto error = copy.records.save();
    ASSERT_TRUE(error);
    // The failure says that nothing was saved, and the wait notice was given exactly once.
    EXPECT_NE(error->find("nothing was saved"), std::string::npos) << *error;
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(storedFigures().NumberOfAttempts, 4);
    ::close(holder);

    // With the lock released, the counts held back from the failed save are written now: 4 + 1
    // global attempts and 10 + 1 for A.
    ASSERT_FALSE(copy.records.save());
    EXPECT_EQ(storedFigures().NumberOfAttempts, 5);
    EXPECT_EQ(storedServer("A")->NumberOfAttempts, 11u);
}

} // namespace
} // namespace quorvex
