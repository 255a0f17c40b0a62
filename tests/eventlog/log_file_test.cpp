// The log file: saving, loading with the retention window and the character
// budget, and the rewrite that ties them together.

#include "event_log_fixture.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>

namespace quorvex::testing {
namespace {

using namespace std::chrono;

// Lines of exactly `length` characters, stamped now, numbered from 0.
std::vector<std::string> recentLines(const std::string& stampNow, int count, std::size_t length) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = stampNow + "event " + std::to_string(i) + " ";
        line.resize(length, '.');
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> reversed(std::vector<std::string> lines) {
    std::reverse(lines.begin(), lines.end());
    return lines;
}

TEST_F(EventLogTest, EmptyOrMissingFileGivesEmptyList) {
    m_log.loadLogFile(7);
    EXPECT_TRUE(m_log.lines().empty());
    writeFile("");
    m_log.loadLogFile(7);
    EXPECT_TRUE(m_log.lines().empty());
    writeFile("\n  \r\n\t\n");
    m_log.loadLogFile(7);
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(EventLogTest, SaveWritesOldestFirstAndLoadRestoresNewestFirst) {
    m_log.postMessage("one");
    m_clock.advance(seconds{1});
    m_log.postMessage("two");
    const auto shown = m_log.lines();
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    EXPECT_EQ(readFile(), shown[1] + "\n" + shown[0] + "\n");

    m_log.clearEvents();
    m_log.loadLogFile(7);
    EXPECT_EQ(m_log.lines(), shown);
}

TEST_F(EventLogTest, SaveAfterLoadReproducesTheFile) {
    // Written by hand with CR LF line ends and stray blanks: the reload trims
    // them, and the save writes the same lines, in the same order, with "\n".
    const std::vector<std::string> lines = {stampAgo(hours{50}) + "alpha is unresponsive",
                                            stampAgo(hours{3}) + "Synchronized with alpha",
                                            stampAgo(seconds{0}) + "beta has drift too large"};
    writeFile("  " + lines[0] + "\r\n" + lines[1] + " \r\n" + lines[2] + "\r\n");
    m_log.loadLogFile(7);
    EXPECT_EQ(m_log.lines(), reversed(lines));
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    EXPECT_EQ(readFile(), joinLines(lines));
}

TEST_F(EventLogTest, RetentionDropsLinesOlderThanTheHistory) {
    const std::vector<std::string> lines = {
        stampAgo(days{8}) + "old", stampAgo(days{7} + seconds{1}) + "just too old",
        stampAgo(days{7}) + "exactly seven days", stampAgo(days{6}) + "recent"};
    writeFile(joinLines(lines));
    m_log.loadLogFile(7);
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{lines[3], lines[2]}));
}

TEST_F(EventLogTest, RetentionIsDecidedInLocalTimeInAnyZone) {
    for (const int offset : {14 * 3600, -12 * 3600, 5 * 3600 + 1800}) {
        m_clock.setZone(ZoneInfo{}, offset);
        const std::vector<std::string> lines = {
            stampAgo(days{40}) + "far too old", stampAgo(days{7} + seconds{1}) + "just too old",
            stampAgo(days{7}) + "at the cutoff", stampAgo(days{3}) + "well inside",
            stampAgo(seconds{0}) + "now"};
        writeFile(joinLines(lines));
        m_log.clearEvents();
        m_log.loadLogFile(7);
        EXPECT_EQ(m_log.lines(), (std::vector<std::string>{lines[4], lines[3], lines[2]}))
            << "offset " << offset;
    }
}

TEST_F(EventLogTest, HistoryOfZeroDaysKeepsOnlyTheCurrentSecond) {
    m_clock.advance(milliseconds{400}); // the cutoff is the whole current second
    const std::vector<std::string> lines = {stampAgo(seconds{1}) + "a second ago",
                                            stampAgo(seconds{0}) + "this second"};
    writeFile(joinLines(lines));
    m_log.loadLogFile(0);
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{lines[1]});

    // A rewrite a second later empties the list, and the next save the file.
    m_log.setHistoryDays(0);
    m_clock.advance(seconds{1});
    m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
    ASSERT_EQ(m_log.rewriteLogFileIfDue(), std::nullopt);
    EXPECT_TRUE(m_log.lines().empty());
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    EXPECT_EQ(readFile(), "");
}

TEST_F(EventLogTest, HugeHistoryKeepsEveryDatedLine) {
    // days x 86,400 does not fit in 32 bits; the cutoff must not wrap round.
    const std::string line = "01-01-1990 00:00:00 long ago";
    writeFile(line + "\n");
    m_log.loadLogFile(0xFFFF'FFFFu);
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{line});
}

TEST_F(EventLogTest, DamagedBinaryAndHugeLinesAreSkippedAndTheEventsAfterThemKept) {
    const std::string now = stampAgo(seconds{0});
    writeFile(now + "one\n\n   \nNot an event line\n" + std::string("\0\xff\x01garbage", 10) +
              "\n" + now + "two\n");
    {
        // 64 MiB in one line, written in pieces so that only the load could
        // hold it whole.
        std::ofstream out(m_path, std::ios::binary | std::ios::app);
        const std::string piece(1 << 20, 'x');
        out << now;
        for (int i = 0; i < 64; ++i) {
            out << piece;
        }
        out << "\n" << now << "three\n";
    }
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    m_log.loadLogFile(7);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB of peak memory";
    // Compared whole, not printed: a failure must not print 64 MiB.
    EXPECT_TRUE(m_log.lines() ==
                (std::vector<std::string>{now + "three", now + "two", now + "one"}));

    // The save that follows keeps every event.
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    EXPECT_TRUE(readFile() == now + "one\n" + now + "two\n" + now + "three\n");
}

TEST_F(EventLogTest, LinesDatedInPartOrImpossiblyAreSkippedWithoutEndingTheLoad) {
    const std::string now = stampAgo(seconds{0});
    writeFile(now + "one\n12-06-2026 torn line\n13-45-2026 10:00:00 no such date\n" +
              "11-31-2026 10:00:00 no such day\n" + now + "two\n");
    m_log.loadLogFile(7);
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{now + "two", now + "one"}));
}

TEST_F(EventLogTest, BudgetKeepsTheNewestLines) {
    // 40,000 characters of recent lines, 100 each: the newest 250 fill the
    // 25,000-character budget; the oldest 150 are dropped.
    const auto lines = recentLines(stampAgo(seconds{0}), 400, 100);
    writeFile(joinLines(lines));
    m_log.loadLogFile(7);
    const auto shown = m_log.lines();
    ASSERT_EQ(shown.size(), 250u);
    EXPECT_EQ(shown.front(), lines.back());
    EXPECT_EQ(shown.back(), lines[150]);

    // Saved again, the file holds exactly those lines: new events survive
    // every rewrite instead of being cut off.
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    EXPECT_EQ(readFile(), joinLines({lines.begin() + 150, lines.end()}));
}

TEST_F(EventLogTest, BudgetKeepsTheLineThatReachesIt) {
    // 24,990 characters, then a 30-character line (the oldest): the sum passes
    // 25,000 only with it, so it is still kept; one more line would not be.
    auto lines = recentLines(stampAgo(seconds{0}), 250, 100);
    lines.front().resize(90); // 249 x 100 + 90 = 24,990
    lines.insert(lines.begin(), (stampAgo(seconds{0}) + "x").append(9, 'x'));
    lines.insert(lines.begin(), stampAgo(seconds{0}) + "dropped");
    writeFile(joinLines(lines));
    m_log.loadLogFile(7);
    const auto shown = m_log.lines();
    ASSERT_EQ(shown.size(), 251u);
    EXPECT_EQ(shown.back(), lines[1]);
}

TEST_F(EventLogTest, OldLinesDoNotCountTowardsTheBudget) {
    auto lines = recentLines(stampAgo(days{30}), 300, 100); // 30,000 characters, too old
    const auto recent = recentLines(stampAgo(seconds{0}), 10, 100);
    lines.insert(lines.end(), recent.begin(), recent.end());
    writeFile(joinLines(lines));
    m_log.loadLogFile(7);
    EXPECT_EQ(m_log.lines(), reversed(recent));
}

TEST_F(EventLogTest, ReloadShowsStoredLinesWhileLoggingIsDisabled) {
    const std::string line = stampAgo(seconds{0}) + "kept";
    writeFile(line + "\n");
    m_log.setLoggingEnabled(false);
    m_log.loadLogFile(7);
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{line});

    // The rewrite keeps the history too.
    m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
    ASSERT_EQ(m_log.rewriteLogFileIfDue(), std::nullopt);
    EXPECT_EQ(m_log.lines(), std::vector<std::string>{line});
    EXPECT_EQ(readFile(), line + "\n");

    EventLog detached(m_clock, m_path);
    detached.loadLogFile(7);
    EXPECT_TRUE(detached.lines().empty());
}

TEST_F(EventLogTest, SavedLinesAreCutTo256Characters) {
    m_log.postMessage(std::string(400, 'z'));
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    const std::string expected = (stampAgo(seconds{0}) + std::string(400, 'z')).substr(0, 256);
    EXPECT_EQ(readFile(), expected + "\n");
}

TEST_F(EventLogTest, AnEmptyLineInTheListEndsTheSavedFile) {
    m_log.postMessage("saved");
    m_log.insertEventLine("");
    m_log.postMessage("after the empty line");
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    EXPECT_EQ(readFile(), stampAgo(seconds{0}) + "saved\n");
}

TEST_F(EventLogTest, ClearingThenRewritingLeavesAnEmptyFile) {
    m_log.postMessage("one");
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    m_log.clearEvents();
    EXPECT_FALSE(readFile().empty()); // the file waits for the next save
    m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
    ASSERT_EQ(m_log.rewriteLogFileIfDue(), std::nullopt);
    EXPECT_EQ(readFile(), "");
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(EventLogTest, SaveCreatesMissingFoldersAndLeavesNoTemporaryFile) {
    const auto nested = m_folder / "state" / "quorvex" / "quorvex.log";
    EventLog log(m_clock, nested);
    log.attach();
    log.postMessage("one");
    ASSERT_EQ(log.saveLogFile(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(nested));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(nested.parent_path())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".quorvex.lock", "quorvex.log"}));
}

TEST_F(EventLogTest, SaveKeepsThePermissionsOfTheOldFile) {
    writeFile("");
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read);
    m_log.postMessage("one");
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(EventLogTest, FailedSaveIsReportedAndTheRewriteKeepsTheList) {
    // The log's folder is a plain file: nothing can be written (also as root).
    writeFile("");
    EventLog log(m_clock, m_path / "quorvex.log");
    log.attach();
    log.postMessage("not yet saved");
    const auto error = log.saveLogFile();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());

    // A rewrite whose save fails must not reload the old file over the list.
    m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
    EXPECT_EQ(log.rewriteLogFileIfDue(), error);
    EXPECT_EQ(log.lines().size(), 1u);
    // ...and is not retried on every tick.
    m_clock.advanceTick(700);
    EXPECT_EQ(log.rewriteLogFileIfDue(), std::nullopt);
}

} // namespace
} // namespace quorvex::testing
