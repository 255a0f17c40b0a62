// Engine threads post while the user-interface thread rewrites the log: no
// event may be lost, torn, duplicated or reordered by a rewrite.

#include "event_log_fixture.h"

#include <atomic>
#include <map>
#include <thread>

namespace quorvex::testing {
namespace {

constexpr int Threads = 4;
constexpr int EventsPerThread = 10'000;
// "MM-DD-YYYY HH:MM:SS thread T event NNNNN": 40 characters, so a reload
// keeps exactly the newest 25,000 / 40 = 625 lines.
constexpr std::size_t LineLength = 40;

// Checks the list (newest first): every line whole and, oldest to newest,
// each thread's events rising by one, so nothing between the oldest kept
// event of a thread and its newest is missing, doubled or out of order.
// Returns the first fault, or nothing; lastSeen gets each thread's newest event.
std::optional<std::string> checkTails(const std::vector<std::string>& lines,
                                      const std::string& stampNow, std::map<int, int>& lastSeen) {
    lastSeen.clear();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        int thread = -1;
        int event = -1;
        if (it->size() != LineLength || it->compare(0, 20, stampNow) != 0 ||
            std::sscanf(it->c_str() + 20, "thread %d event %d", &thread, &event) != 2) {
            return "torn line: " + *it;
        }
        const auto previous = lastSeen.find(thread);
        if (previous != lastSeen.end() && event != previous->second + 1) {
            return "after event " + std::to_string(previous->second) + ": " + *it;
        }
        lastSeen[thread] = event;
    }
    return std::nullopt;
}

TEST_F(EventLogTest, PostsDuringRewritesKeepTheNewestEventsInOrder) {
    const std::string stampNow = stamp(m_clock.nowUtc());
    std::atomic<int> running{Threads};
    int rewrites = 0;
    std::optional<std::string> fault;
    // The user-interface thread: a rewrite is due at every pass, and after each
    // one the list must still hold every thread's events without a gap.
    std::jthread rewriter([&] {
        std::map<int, int> lastSeen;
        while (running.load() > 0 && !fault) {
            m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
            if (auto error = m_log.rewriteLogFileIfDue()) {
                fault = "save failed: " + *error;
            } else {
                ++rewrites;
                fault = checkTails(m_log.lines(), stampNow, lastSeen);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    });
    std::vector<std::jthread> posters;
    for (int t = 0; t < Threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < EventsPerThread; ++i) {
                m_log.postEvent("thread %d event %05d", t, i);
            }
            --running;
        });
    }
    posters.clear();
    rewriter.join();
    ASSERT_EQ(fault, std::nullopt);
    ASSERT_GT(rewrites, 1);

    // One more rewrite after the last post: the list is then exactly what the
    // budget keeps, a tail of the posting order ending with each thread's last event.
    m_clock.advanceTick(EventLog::RewritePeriodMs + 1);
    ASSERT_EQ(m_log.rewriteLogFileIfDue(), std::nullopt);
    const auto lines = m_log.lines();
    ASSERT_EQ(lines.size(), EventLog::LoadBudget / LineLength);
    std::map<int, int> lastSeen;
    ASSERT_EQ(checkTails(lines, stampNow, lastSeen), std::nullopt);
    for (const auto& [thread, event] : lastSeen) {
        EXPECT_EQ(event, EventsPerThread - 1) << "thread " << thread;
    }

    // The file holds the same lines, oldest first.
    ASSERT_EQ(m_log.saveLogFile(), std::nullopt);
    EXPECT_EQ(readFile(), joinLines({lines.rbegin(), lines.rend()}));
}

} // namespace
} // namespace quorvex::testing
