// Posting events: the line format, the guards, the order, the change
// notification and the timing of the periodic rewrite.

#include "event_log_fixture.h"

#include <future>

namespace quorvex::testing {
namespace {

using namespace std::chrono;

TEST_F(EventLogTest, LineIsLocalTimeStampThenMessage) {
    m_clock.setNow(sys_days{year{2002} / 3 / 7} + hours{13} + minutes{5} + seconds{9});
    m_clock.setZone(ZoneInfo{}, 3600); // one hour east of UTC
    m_log.postEvent("Synchronized with %s", "alpha");
    ASSERT_EQ(m_log.lines(),
              std::vector<std::string>{"03-07-2002 14:05:09 Synchronized with alpha"});

    m_clock.setZone(ZoneInfo{}, -5 * 3600);
    m_clock.setNow(sys_days{year{2030} / 1 / 1} + hours{2} + milliseconds{999});
    m_log.postMessage("beta is unresponsive");
    EXPECT_EQ(m_log.lines().front(), "12-31-2029 21:00:00 beta is unresponsive");
}

TEST_F(EventLogTest, NewestFirstAndShownJoinedWithCrLf) {
    m_log.postMessage("first");
    m_log.postMessage("second");
    const std::string s = stamp(m_clock.nowUtc());
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{s + "second", s + "first"}));
    EXPECT_EQ(m_log.text(), s + "second\r\n" + s + "first");
    EXPECT_EQ(m_log.text("\n"), s + "second\n" + s + "first");
}

TEST_F(EventLogTest, PostsAreDroppedUntilAttachedAndWhileLoggingIsDisabled) {
    EventLog log(m_clock, m_path);
    log.postMessage("before the page exists");
    log.postEvent("%s", "nor this");
    log.insertEventLine("12-06-2026 17:05:09 nor a ready line");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(log.generation(), 0u);

    log.attach();
    log.setLoggingEnabled(false);
    log.postMessage("logging is off");
    log.insertEventLine("12-06-2026 17:05:09 off as well");
    EXPECT_TRUE(log.lines().empty());

    log.setLoggingEnabled(true);
    log.postMessage("logging is on");
    EXPECT_EQ(log.lines().size(), 1u);

    log.detach();
    log.postMessage("the page is gone");
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(EventLogTest, LongMessageIsCutAndLineBreaksBecomeBlanks) {
    m_log.postMessage(std::string(1500, 'x'));
    EXPECT_EQ(m_log.lines().front().size(), 20u + EventLog::MessageLength);

    m_log.postEvent("%s", std::string(2000, 'y').c_str());
    EXPECT_EQ(m_log.lines().front().size(), 20u + EventLog::MessageLength);

    // A cut never splits a UTF-8 character: 1022 bytes of 'a' then "é" (2 bytes).
    m_log.postMessage(std::string(1022, 'a') + "\xC3\xA9");
    EXPECT_EQ(m_log.lines().front().size(), 20u + 1022u);

    m_log.postMessage("one\r\ntwo\nthree");
    EXPECT_EQ(m_log.lines().front(), stamp(m_clock.nowUtc()) + "one  two three");
}

TEST_F(EventLogTest, ChangeHandlerRunsAfterEachChangeOutsideTheLock) {
    int calls = 0;
    m_log.setChangeHandler([&] {
        ++calls;
        // Another thread must be able to read the list meanwhile: the handler
        // is not called under the lock that guards it.
        auto reader = std::async(std::launch::async, [&] { return m_log.lines().size(); });
        ASSERT_EQ(reader.wait_for(seconds{5}), std::future_status::ready);
    });
    const auto before = m_log.generation();
    m_log.postMessage("one");
    m_log.insertEventLine("12-06-2026 17:05:09 two");
    m_log.clearEvents();
    EXPECT_EQ(calls, 3);
    EXPECT_GT(m_log.generation(), before);

    // A rewrite tells once, at its end.
    m_log.postMessage("three");
    calls = 0;
    m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
    EXPECT_EQ(m_log.rewriteLogFileIfDue(), std::nullopt);
    EXPECT_EQ(calls, 1);

    m_log.setChangeHandler({});
    m_log.postMessage("four");
    EXPECT_EQ(calls, 1);
}

TEST_F(EventLogTest, LineHandlerSeesEachPostedLineButNotReloads) {
    std::vector<std::string> seen;
    m_log.setLineHandler([&](const std::string& line) { seen.push_back(line); });
    m_log.postEvent("%s is unresponsive", "alpha");
    m_log.insertEventLine("12-06-2026 17:05:09 ready\nmade");
    m_log.setLoggingEnabled(false);
    m_log.postMessage("dropped");
    m_log.setLoggingEnabled(true);
    EXPECT_EQ(seen, (std::vector<std::string>{stamp(m_clock.nowUtc()) + "alpha is unresponsive",
                                              "12-06-2026 17:05:09 ready made"}));

    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    m_log.clearEvents();
    m_log.loadLogFile(7);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(EventLogTest, PostingSurvivesAThrowingHandler) {
    m_log.setChangeHandler([] { throw std::runtime_error("display gone"); });
    EXPECT_NO_THROW(m_log.postMessage("still posted"));
    EXPECT_EQ(m_log.lines().size(), 1u);
}

TEST_F(EventLogTest, RewriteIsDueOnlyAfterTwentyMinutes) {
    m_clock.setTick(5000);
    m_log.resetRewriteTimer();
    m_log.postMessage("kept in the list until the rewrite");
    m_clock.advanceTick(EventLog::RewritePeriodMs); // exactly 20 minutes: not yet
    m_log.rewriteLogFileIfDue();
    EXPECT_FALSE(std::filesystem::exists(m_path));

    m_clock.advanceTick(1);
    EXPECT_EQ(m_log.rewriteLogFileIfDue(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(m_path));
    EXPECT_EQ(m_log.lines().size(), 1u); // reloaded from the file

    // The next one is 20 minutes after this one.
    std::filesystem::remove(m_path);
    m_clock.advanceTick(EventLog::RewritePeriodMs);
    m_log.rewriteLogFileIfDue();
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(EventLogTest, RewriteAcrossTheTickWrap) {
    // Last rewrite just before the counter wraps: 20 minutes later the tick
    // reads small; the rewrite is due then, and not before.
    m_clock.setTick(0xFFFF'FF00u);
    m_log.resetRewriteTimer();
    m_log.postMessage("event");
    m_clock.setTick(0xFFFF'FFF0u);
    m_log.rewriteLogFileIfDue();
    EXPECT_FALSE(std::filesystem::exists(m_path));

    m_clock.setTick(EventLog::RewritePeriodMs); // wrapped past the last rewrite
    m_log.rewriteLogFileIfDue();
    EXPECT_TRUE(std::filesystem::exists(m_path));

    // Right after, not due again on the following ticks.
    std::filesystem::remove(m_path);
    m_clock.advanceTick(700);
    m_log.rewriteLogFileIfDue();
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(EventLogTest, NoRewriteWhileDetached) {
    m_log.postMessage("event");
    m_log.detach();
    m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
    EXPECT_EQ(m_log.rewriteLogFileIfDue(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(m_path));
    EXPECT_EQ(m_log.lines().size(), 1u);
}

} // namespace
} // namespace quorvex::testing
