/*
 * Tests the in-memory server list and how it is stored in an IniDocument, along with the drift
 * statistics and the combined saving of both. ServerList keeps records in descending priority,
 * newest first among equal ones, matches names ignoring case, and cuts names and addresses to 63
 * characters. load() rebuilds the list from the [Index] count and the numbered SERVER sections,
 * and save() writes them back. A brute-force loader that inserts every section from the highest
 * index down is the reference for load(). Separate tests run live updates under list.lock()
 * against concurrent snapshots and check that a dry-run save keeps the stored counters and Drift
 * section.
 */
#include "config/drift_statistics.h"
#include "config/ini_document.h"
#include "config/query_status.h"
#include "config/records.h"
#include "config/server_list.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace {

// Builds a record with only a name, an address made from it and a priority; every other field
// keeps ServerRecord's default.
ServerRecord makeRecord(const std::string& name, std::int32_t priority) {
    ServerRecord record;
    record.ServerName = name;
    record.ServerAddress = name + ".example";
    record.Priority = priority;
    return record;
}

// Lists the names in snapshot order, which is the list's stored order.
std::vector<std::string> names(const ServerList& list) {
    std::vector<std::string> result;
    for (const ServerRecord& record : list.snapshot()) {
        result.push_back(record.ServerName);
    }
    return result;
}

using Names = std::vector<std::string>;

// Each QueryStatus value maps to its own name text.
TEST(QueryStatusTest, NamesEveryOutcome) {
    EXPECT_STREQ(queryStatusName(QueryStatus::Available), "Available");
    EXPECT_STREQ(queryStatusName(QueryStatus::Unresponsive), "Unresponsive");
    EXPECT_STREQ(queryStatusName(QueryStatus::Unreachable), "Unreachable");
    EXPECT_STREQ(queryStatusName(QueryStatus::Unlocked), "Unlocked");
    EXPECT_STREQ(queryStatusName(QueryStatus::TooMuchDrift), "TooMuchDrift");
}

TEST(ServerRecordTest, CutsTextToSixtyThreeCharactersWithoutSplittingOne) {
    // Texts longer than 63 characters are cut to their first 63.
    EXPECT_EQ(cutRecordText(std::string(70, 'a')), std::string(63, 'a'));
    EXPECT_EQ(cutRecordText("short"), "short");
    // 62 ASCII characters and then a two-byte character: it is the 63rd and stays whole.
    const std::string umlaut = "\xC3\xBC";
    // The expected result is 64 bytes long, so the limit counts characters, and a multi-byte
    // character at the edge is kept whole.
    EXPECT_EQ(cutRecordText(std::string(62, 'a') + umlaut + "bc"), std::string(62, 'a') + umlaut);
}

TEST(ServerRecordTest, NamesMatchIgnoringCaseOverSixtyFourCharacters) {
    EXPECT_TRUE(sameServerName("Time.Example.ORG", "time.example.org"));
    EXPECT_FALSE(sameServerName("time-a", "time-b"));
    EXPECT_FALSE(sameServerName("time", "time2"));
    const std::string base(64, 'x');
    // Names are compared over at most their first 64 characters, so differences after that are
    // ignored.
    EXPECT_TRUE(sameServerName(base + "tail-one", base + "other"));
    // A 63-character name does not match a 64-character one even though the shorter is a prefix of
    // the longer.
    EXPECT_FALSE(sameServerName(std::string(63, 'x'), base));
}

TEST(ServerListTest, InsertsByDescendingPriorityNewestFirstAmongEqual) {
    ServerList list;
    // Each insert returns true: 5 goes after 10, then 7 goes between them.
    ASSERT_TRUE(list.insertServer(makeRecord("ten", 10)));
    ASSERT_TRUE(list.insertServer(makeRecord("five", 5)));
    ASSERT_TRUE(list.insertServer(makeRecord("seven", 7)));
    EXPECT_EQ(names(list), (Names{"ten", "seven", "five"}));

    ASSERT_TRUE(list.insertServer(makeRecord("new seven", 7)));
    // A new record with an equal priority goes before the existing records of that priority.
    EXPECT_EQ(names(list), (Names{"ten", "new seven", "seven", "five"}));

    ASSERT_TRUE(list.insertServer(makeRecord("negative", -3)));
    ASSERT_TRUE(list.insertServer(makeRecord("top", 11)));
    EXPECT_EQ(names(list), (Names{"top", "ten", "new seven", "seven", "five", "negative"}));
}

TEST(ServerListTest, InsertingANameInOtherLetterCaseReplacesTheRecord) {
    ServerList list;
    list.insertServer(makeRecord("Alpha", 5));
    list.insertServer(makeRecord("beta", 5));
    ServerRecord replacement = makeRecord("ALPHA", 1);
    replacement.Timeout = 3;
    // Alpha and ALPHA are the same name, so this replaces the first record, spelling and priority
    // included, and the new priority 1 moves it after beta.
    list.insertServer(replacement);

    EXPECT_EQ(names(list), (Names{"beta", "ALPHA"}));
    const auto found = list.lookupServer("alpha");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Timeout, 3);
}

TEST(ServerListTest, LookupAndRemoveReportMissingNames) {
    ServerList list;
    EXPECT_FALSE(list.lookupServer("none"));
    EXPECT_FALSE(list.removeServer("none"));
    list.insertServer(makeRecord("one", 5));
    // Removal matches ignoring case and reports true once; the second call finds nothing.
    EXPECT_TRUE(list.removeServer("ONE"));
    EXPECT_FALSE(list.removeServer("one"));
    EXPECT_EQ(list.size(), 0u);
    // A missing name gives a null pointer rather than a record.
    EXPECT_EQ(list.findServerLive("one"), nullptr);
}

TEST(ServerListTest, InsertCutsLongNamesAndAddresses) {
    ServerList list;
    ServerRecord record = makeRecord(std::string(70, 'n'), 5);
    record.ServerAddress = std::string(70, 'a');
    list.insertServer(record);
    // Both the 70-character name and the 70-character address are stored cut to 63.
    const auto found = list.lookupServer(std::string(63, 'n'));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ServerName, std::string(63, 'n'));
    EXPECT_EQ(found->ServerAddress, std::string(63, 'a'));

    // The long name still finds and replaces the record it was stored as.
    record.Priority = 9;
    // Inserting, looking up and removing with the uncut 70-character name all reach the record
    // stored under the cut one, so the size stays 1.
    list.insertServer(record);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.lookupServer(std::string(70, 'n'))->Priority, 9);
    EXPECT_TRUE(list.removeServer(std::string(70, 'n')));
}

TEST(ServerListTest, PositionsWalkTheListInOrder) {
    ServerList list;
    EXPECT_FALSE(list.firstPosition());
    list.insertServer(makeRecord("low", 1));
    list.insertServer(makeRecord("high", 9));
    Names walked;
    // firstPosition() is false for an empty list; nextServer returns the record at pos and
    // advances it, and pos turns false after the last record.
    for (auto pos = list.firstPosition(); pos;) {
        walked.push_back(list.nextServer(pos).ServerName);
    }
    EXPECT_EQ(walked, (Names{"high", "low"}));

    // A position left behind by a removal ends the walk instead of reading past the end.
    auto pos = list.firstPosition();
    list.nextServer(pos);
    list.removeServer("low");
    // pos now points past the end of the shortened list, so nextServer gives a default record and
    // ends the walk.
    EXPECT_EQ(list.nextServer(pos), ServerRecord{});
    EXPECT_FALSE(pos);
}

TEST(ServerListTest, CopyServersAppendsInSourceOrder) {
    ServerList source;
    source.insertServer(makeRecord("b", 5));
    source.insertServer(makeRecord("a", 8));
    ServerList copy;
    copy.insertServer(makeRecord("existing", 1));
    // Records are appended after the existing ones in the source's order, without re-sorting, so
    // existing (priority 1) stays before a (priority 8).
    copy.copyServers(source);
    EXPECT_EQ(names(copy), (Names{"existing", "a", "b"}));
    EXPECT_EQ(names(source), (Names{"a", "b"}));
}

TEST(ServerListTest, FindServerLiveUpdatesTheStoredRecord) {
    ServerList list;
    list.insertServer(makeRecord("one", 5));
    {
        // findServerLive returns a pointer into the list, so it is used only while list.lock() is
        // held.
        std::lock_guard lock(list.lock());
        ServerRecord* live = list.findServerLive("ONE");
        ASSERT_NE(live, nullptr);
        live->NumberOfAttempts += 1;
        live->LastSuccessful = static_cast<std::int32_t>(QueryStatus::Available);
    }
    EXPECT_EQ(list.lookupServer("one")->NumberOfAttempts, 1u);
    EXPECT_EQ(list.lookupServer("one")->LastSuccessful, 1);
}

// --- Persistence -----------------------------------------------------------

TEST(ServerListPersistenceTest, EmptyStoreGivesEmptyListAndEmptyListSavesNoSection) {
    ServerList list;
    list.insertServer(makeRecord("left over", 5));
    // Loading replaces whatever the list held, so an empty document leaves no servers.
    list.load(IniDocument{});
    EXPECT_EQ(list.size(), 0u);

    IniDocument doc;
    list.save(doc);
    // An empty list still writes NServers=0, so the count is present, but it writes no SERVER
    // section.
    EXPECT_TRUE(doc.hasValue("Index", "NServers"));
    EXPECT_EQ(doc.readInt("Index", "NServers", -1), 0);
    EXPECT_EQ(doc.text().find("SERVER"), std::string::npos);
}

TEST(ServerListPersistenceTest, RoundTripKeepsEveryFieldAndOrder) {
    ServerList list;
    ServerRecord a = makeRecord("A", 5);
    a.RetryCount = 3;
    a.Timeout = 7;
    a.IgnoreQuality = 1;
    a.LastSuccessful = 4;
    a.IPAddress = 0x0100000Au;        // any pattern; checked byte-exactly below
    // The value written is 4000000000 - 2^32 = -294967296, and reading it back restores the
    // unsigned count.
    a.NumberOfAttempts = 4000000000u; // above the signed range, stored negative
    a.NumberOfSuccess = 12;
    a.IPv6Address = "2001:db8::1";
    a.IPv6First = 1;
    ServerRecord b = makeRecord("B", 5);
    b.ServerAddress = "127.0.0.1:12345";
    // Inserted B then A, so A stands first.
    list.insertServer(b);
    list.insertServer(a);
    ASSERT_EQ(names(list), (Names{"A", "B"}));

    // A section that once held another server keeps nothing of it.
    IniDocument doc = IniDocument::parse("[SERVER001]\nIPv6Address=2001:db8::9\nIPv6First=1\n");
    list.save(doc);
    EXPECT_EQ(doc.readString("SERVER000", "ServerName", ""), "A");
    EXPECT_EQ(doc.readString("SERVER001", "ServerName", ""), "B");

    ServerList back;
    back.load(IniDocument::parse(doc.text()));
    EXPECT_EQ(back.snapshot(), list.snapshot()); // equal priorities keep their order
}

TEST(ServerListPersistenceTest, CachedAddressIsStoredAsLittleEndianSignedInteger) {
    ServerRecord record = makeRecord("lan", 5);
    const unsigned char bytes[4] = {0xC0, 0xA8, 0x00, 0xC8}; // 192.168.0.200, network order
    std::memcpy(&record.IPAddress, bytes, sizeof bytes);
    ServerList list;
    list.insertServer(record);
    IniDocument doc;
    list.save(doc);
    // This is the same bit pattern as in the document tests, written as a negative decimal.
    EXPECT_EQ(doc.readInt("SERVER000", "IPAddress", 0), -939480896);

    ServerList back;
    back.load(doc);
    unsigned char loadedBytes[4];
    const std::uint32_t address = back.lookupServer("lan")->IPAddress;
    std::memcpy(loadedBytes, &address, sizeof loadedBytes);
    EXPECT_EQ(std::memcmp(loadedBytes, bytes, sizeof bytes), 0);

    // 16777226 is 0x0100000A; loaded into IPAddress and read as bytes on a little-endian machine,
    // it gives 10, 0, 0, 1.
    IniDocument ten = IniDocument::parse("[Index]\nNServers=1\n[SERVER000]\nServerName=x\n"
                                         "IPAddress=16777226\n");
    ServerList tenList;
    tenList.load(ten);
    const std::uint32_t tenAddress = tenList.lookupServer("x")->IPAddress;
    std::memcpy(loadedBytes, &tenAddress, sizeof loadedBytes);
    const unsigned char tenBytes[4] = {10, 0, 0, 1};
    EXPECT_EQ(std::memcmp(loadedBytes, tenBytes, sizeof tenBytes), 0);
}

TEST(ServerListPersistenceTest, LoadAppliesDefaultsAndCutsTexts) {
    const std::string longName(70, 'L');
    IniDocument doc =
        IniDocument::parse("[Index]\nNServers=1\n[SERVER000]\nServerName=" + longName + "\n");
    ServerList list;
    list.load(doc);
    // Every field except the name matches a default record, so load's fallbacks for absent values
    // equal ServerRecord's defaults.
    ServerRecord expected;
    expected.ServerName = std::string(63, 'L');
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.snapshot().front(), expected);

    IniDocument saved;
    list.save(saved);
    // Saving writes the cut name, not the original 70 characters.
    EXPECT_EQ(saved.readString("SERVER000", "ServerName", ""), std::string(63, 'L'));
}

TEST(ServerListPersistenceTest, SavingFewerServersLeavesOldSectionsInvisible) {
    ServerList five;
    for (int i = 0; i < 5; ++i) {
        five.insertServer(makeRecord("s" + std::to_string(i), i));
    }
    IniDocument doc;
    five.save(doc);
    ServerList three;
    for (int i = 0; i < 3; ++i) {
        three.insertServer(makeRecord("t" + std::to_string(i), i));
    }
    // Saving three servers over five rewrites SERVER000 to SERVER002 and NServers, but leaves
    // SERVER003 and SERVER004 in the document.
    three.save(doc);

    EXPECT_EQ(doc.readInt("Index", "NServers", 0), 3);
    EXPECT_TRUE(doc.hasValue("SERVER003", "ServerName"));
    EXPECT_TRUE(doc.hasValue("SERVER004", "ServerName"));
    ServerList back;
    back.load(doc);
    // Load reads only the NServers sections, which gives priorities 2, 1 and 0 in descending
    // order.
    EXPECT_EQ(names(back), (Names{"t2", "t1", "t0"}));
}

TEST(ServerListPersistenceTest, NonPositiveCountGivesEmptyList) {
    // A count of zero or below, including the most negative one, loads nothing even when sections
    // exist.
    for (const char* count : {"0", "-1", "-2147483648"}) {
        ServerList list;
        list.load(IniDocument::parse(std::string("[Index]\nNServers=") + count +
                                     "\n[SERVER000]\nServerName=a\n"));
        EXPECT_EQ(list.size(), 0u) << count;
    }
}

TEST(ServerListPersistenceTest, SectionThousandIsNamedWithFourDigits) {
    EXPECT_EQ(serverSectionName(0), "SERVER000");
    EXPECT_EQ(serverSectionName(42), "SERVER042");
    // Indices are padded to at least three digits and grow wider when needed.
    EXPECT_EQ(serverSectionName(1000), "SERVER1000");

    ServerList list;
    for (int i = 0; i <= 1000; ++i) {
        list.insertServer(makeRecord("s" + std::to_string(i), 0));
    }
    IniDocument doc;
    list.save(doc);
    // All priorities are 0, so each new insert goes first: s1000 ends up at index 0, and s0,
    // inserted first, at index 1000.
    EXPECT_EQ(doc.readString("SERVER1000", "ServerName", ""), "s0"); // inserted first, last in list
    ServerList back;
    back.load(doc);
    EXPECT_EQ(back.snapshot(), list.snapshot());
}

TEST(ServerListPersistenceTest, MissingSectionsCollapseIntoOneDefaultRecord) {
    IniDocument doc = IniDocument::parse("[Index]\nNServers=6\n"
                                         "[SERVER001]\nServerName=six\nPriority=6\n"
                                         "[SERVER004]\nServerName=four\nPriority=4\n");
    ServerList list;
    list.load(doc);
    // Indices 0, 2, 3 and 5 are missing, and each reads as a record with an empty name and the
    // default priority 5. They share the name "", so each insert replaces the last, and one
    // remains between six (6) and four (4).
    EXPECT_EQ(names(list), (Names{"six", "", "four"}));
    EXPECT_EQ(list.lookupServer("")->ServerAddress, "");
}

TEST(ServerListPersistenceTest, HugeStoredCountFinishesPromptly) {
    IniDocument doc = IniDocument::parse("[Index]\nNServers=2147483647\n"
                                         "[SERVER000]\nServerName=first\nPriority=5\n"
                                         "[SERVER002]\nServerName=hi\nPriority=9\n"
                                         "[SERVER2147483646]\nServerName=last\nPriority=5\n");
    const auto started = std::chrono::steady_clock::now();
    ServerList list;
    list.load(doc);
    const auto took = std::chrono::steady_clock::now() - started;
    // The missing SERVER001 is the empty-named record that remains: index 1
    // stands after index 0 among priority 5, before the last section.
    EXPECT_EQ(names(list), (Names{"hi", "first", "", "last"}));
    // Load must not visit every index up to the count; the bound is generous so that a slow
    // machine still passes.
    EXPECT_LT(took, std::chrono::seconds(5));
}

// Loads exactly as the stored list was always read: every section from the
// highest index down, each inserted in turn.
std::vector<ServerRecord> bruteForceLoad(const IniDocument& doc) {
    ServerList list;
    const std::int32_t count = doc.readInt("Index", "NServers", 0);
    // Going from the highest index down puts lower indices first among equal priorities, and for a
    // repeated name the lower index, inserted last, replaces the others.
    for (std::int32_t i = count - 1; i >= 0; --i) {
        const std::string section = serverSectionName(i);
        ServerRecord record;
        // Only these five fields are read; the rest keep their defaults, which the caller checks
        // separately.
        record.ServerAddress = cutRecordText(doc.readString(section, "ServerAddress", ""));
        record.ServerName = cutRecordText(doc.readString(section, "ServerName", ""));
        record.Priority = doc.readInt(section, "Priority", 5);
        record.Timeout = doc.readInt(section, "Timeout", 10);
        record.IPAddress = static_cast<std::uint32_t>(doc.readInt(section, "IPAddress", 0));
        list.insertServer(record);
    }
    return list.snapshot();
}

TEST(ServerListPersistenceTest, LoadMatchesInsertingEverySectionFromTheHighestDown) {
    // A fixed seed makes every round reproducible.
    std::mt19937 random(20261207);
    const char* namePool[] = {"", "a", "A", "b", "B", "c", "d"};
    for (int round = 0; round < 800; ++round) {
        const int count = static_cast<int>(random() % 12);
        std::string text = "[Index]\nNServers=" + std::to_string(count) + "\n";
        // Both loaders must ignore the sections past NServers.
        const int sections = count + 2; // sometimes beyond the count
        for (int i = 0; i < sections; ++i) {
            if (random() % 3 == 0) {
                continue; // missing
            }
            std::string header = serverSectionName(i);
            if (random() % 4 == 0) {
                // substr(6) keeps the digits after SERVER. Both loaders read the same document, so
                // they must agree however the respelled header is matched.
                header = "  server" + header.substr(6) + " "; // spelled as a person might
            }
            text += "[" + header + "]\n";
            if (random() % 4 != 0) {
                // Names come from a small pool with case variants, so duplicates and
                // case-insensitive replacement occur often.
                text += std::string("ServerName=") + namePool[random() % 7] + "\n";
            }
            if (random() % 4 != 0) {
                text += "Priority=" + std::to_string(4 + static_cast<int>(random() % 3)) + "\n";
            }
            text += "Timeout=" + std::to_string(i) + "\n"; // tells records apart
        }
        const IniDocument doc = IniDocument::parse(text);
        ServerList list;
        list.load(doc);
        std::vector<ServerRecord> actual = list.snapshot();
        for (ServerRecord& record : actual) {
            // Fields the brute force does not read.
            EXPECT_EQ(record.RetryCount, 1);
            EXPECT_EQ(record.LastSuccessful, 3);
        }
        // The text is printed on failure so the round can be reproduced.
        ASSERT_EQ(actual, bruteForceLoad(doc)) << text;
    }
}

TEST(RecordsTest, SaveAndLoadCarryBothServersAndStatistics) {
    ServerList servers;
    servers.insertServer(makeRecord("one", 5));
    DriftStatistics statistics;
    statistics.addCorrection(1000, 2, 250, true);
    IniDocument doc;
    // saveRecords writes both the servers and the drift figures into one document, and loadRecords
    // reads both back.
    saveRecords(doc, servers, statistics);

    ServerList servers2;
    DriftStatistics statistics2;
    loadRecords(IniDocument::parse(doc.text()), servers2, statistics2);
    EXPECT_EQ(servers2.snapshot(), servers.snapshot());
    EXPECT_EQ(statistics2.figures(), statistics.figures());
}

// Query threads update records and statistics while the cycle and the pages
// take snapshots; run under ThreadSanitizer this shows the locking is whole.
TEST(ServerListConcurrencyTest, LiveUpdatesAndSnapshotsDoNotRace) {
    ServerList list;
    DriftStatistics statistics;
    list.insertServer(makeRecord("one", 5));
    list.insertServer(makeRecord("two", 7));
    constexpr int rounds = 2000;

    std::thread writer([&] {
        for (int i = 0; i < rounds; ++i) {
            statistics.countAttempt();
            {
                std::lock_guard lock(list.lock());
                // Only one and two are changed here; the reader's churn record never matches them.
                ServerRecord* live = list.findServerLive(i % 2 ? "one" : "two");
                live->NumberOfAttempts += 1;
                live->LastSuccessful = 1 + i % 5;
            }
            // The reader expects at most one failure at any moment, and the end expects none; each
            // round takes one back here.
            statistics.takeBackFailure();
            statistics.addCorrection(1000 + i, 0, static_cast<std::uint16_t>(i % 1000), i % 2 == 0);
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < rounds; ++i) {
            ServerList copy;
            // copyServers reads the shared list while the writer changes records through pointers
            // under the lock.
            copy.copyServers(list);
            std::uint32_t attempts = 0;
            for (const ServerRecord& record : copy.snapshot()) {
                attempts += record.NumberOfAttempts;
            }
            // Attempts only grow, by one per writer round, so any copy sums to at most rounds.
            EXPECT_LE(attempts, static_cast<std::uint32_t>(rounds));
            const DriftFigures figures = statistics.figures();
            EXPECT_LE(figures.NumberOfFailures, 1);
            if (i % 100 == 0) {
                // Inserting and removing churn changes the list's shape while the writer is
                // working on it.
                list.insertServer(makeRecord("churn", 6));
                list.removeServer("churn");
            }
        }
    });
    writer.join();
    reader.join();

    std::uint32_t attempts = 0;
    for (const ServerRecord& record : list.snapshot()) {
        attempts += record.NumberOfAttempts;
    }
    // Each of the writer's rounds added exactly one attempt, so the total checks that none was
    // lost.
    EXPECT_EQ(attempts, static_cast<std::uint32_t>(rounds));
    EXPECT_EQ(statistics.figures().NumberOfCorrections, static_cast<std::uint32_t>(rounds));
    EXPECT_EQ(statistics.figures().NumberOfAttempts, rounds);
    EXPECT_EQ(statistics.figures().NumberOfFailures, 0);
}

} // namespace
} // namespace quorvex

namespace quorvex {
namespace {

TEST(Records, ADryRunSaveKeepsTheEditsButTheStoredCountersAndStatistics) {
    IniDocument stored;
    {
        ServerList servers;
        ServerRecord alpha = makeRecord("alpha", 5);
        alpha.NumberOfAttempts = 4;
        alpha.NumberOfSuccess = 3;
        servers.insertServer(alpha);
        servers.insertServer(makeRecord("beta", 5));
        DriftStatistics statistics;
        statistics.addCorrection(1000, 2, 250, true);
        saveRecords(stored, servers, statistics);
    }
    // Cuts the text from [Drift] to the next '['; if Drift is the last section, find gives npos
    // and substr stops at the end of the text.
    const auto driftSection = [&] {
        const std::string text = stored.text();
        const auto start = text.find("[Drift]");
        return text.substr(start, text.find('[', start + 1) - start);
    };
    const std::string drift = driftSection();

    // The session: simulated corrections counted, a server edited and one added.
    ServerList session;
    DriftStatistics sessionStatistics;
    loadRecords(stored, session, sessionStatistics);
    ServerRecord alpha = *session.lookupServer("alpha");
    alpha.NumberOfAttempts = 9;
    alpha.NumberOfSuccess = 9;
    alpha.Timeout = 3;
    // Inserting the edited copy replaces alpha, with new counters and a new timeout.
    session.insertServer(alpha);
    ServerRecord gamma = makeRecord("gamma", 5);
    gamma.NumberOfAttempts = 2;
    session.insertServer(gamma);
    sessionStatistics.addCorrection(2000, 600, 0, false);
    // The dry-run save writes the session's servers and edits, but keeps the counters and drift
    // figures the document already held.
    saveRecordsOfDryRun(stored, session);

    ServerList reloaded;
    DriftStatistics reloadedStatistics;
    loadRecords(stored, reloaded, reloadedStatistics);
    EXPECT_EQ(names(reloaded), names(session));
    // alpha keeps its stored 4 attempts and 3 successes, while its Timeout edit is saved.
    EXPECT_EQ(reloaded.lookupServer("alpha")->NumberOfAttempts, 4u);
    EXPECT_EQ(reloaded.lookupServer("alpha")->NumberOfSuccess, 3u);
    EXPECT_EQ(reloaded.lookupServer("alpha")->Timeout, 3);
    // A server that is new in the dry run is saved with zero counters.
    EXPECT_EQ(reloaded.lookupServer("gamma")->NumberOfAttempts, 0u);
    // The Drift section text is unchanged, so the session's correction was not saved.
    EXPECT_EQ(driftSection(), drift);
}

} // namespace
} // namespace quorvex
