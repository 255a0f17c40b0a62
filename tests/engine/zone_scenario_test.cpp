// Ordinary zones east and west of UTC: the statistics file corrections under
// true UTC seconds, so the adaptive interval learns the same drift anywhere,
// and the status bar shows the zone's own abbreviation.

#include "config/adaptive_interval.h"
#include "config/update_settings.h"
#include "engine/time_query.h"
#include "engine/update_timer.h"
#include "platform/posix/posix_system_clock.h"
#include "support/engine_rig.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace quorvex {
namespace {

using namespace std::chrono;
using testing::EngineRig;
using testing::ReplyScript;

class ZoneScenario : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        m_oldZone = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TZ", GetParam(), 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_oldZone) {
            ::setenv("TZ", m_oldZone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> m_oldZone;
};

TEST_P(ZoneScenario, HourlyCorrectionsTeachTheSameIntervalAndTheBarShowsTheZone) {
    PosixSystemClock zoneClock;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%Z", &local);
    EXPECT_EQ(zoneAbbreviation(zoneClock.zoneInfo()), expected);

    EngineRig rig;
    rig.addServer("alpha", "10.0.0.1");
    rig.answerPings();
    // The fake clock keeps the zone's offset from UTC today.
    const UtcTime start = rig.clock.nowUtc();
    const CalendarTime fields = zoneClock.toLocal(start);
    const auto offset = fromUtcCalendar(fields) - floor<milliseconds>(start);
    rig.clock.setZone(zoneClock.zoneInfo(),
                      static_cast<int>(duration_cast<seconds>(offset).count()));
    rig.serveScript(ReplyScript::Normal, 100ms);
    for (int hour = 0; hour < 4; ++hour) {
        auto query = std::make_unique<TimeQuery>(rig.context, "alpha", "10.0.0.1", true);
        query->start();
        ASSERT_TRUE(rig.runUntil([&] { return query->finished(); }, seconds{5}));
        rig.clock.advance(1h);
    }
    const auto utcSeconds = [](UtcTime t) {
        return static_cast<std::int32_t>(floor<seconds>(t).time_since_epoch().count());
    };
    const DriftFigures figures = rig.context.driftStatistics.figures();
    EXPECT_EQ(figures.StartTime, utcSeconds(start));
    EXPECT_EQ(figures.EndTime, utcSeconds(start + 3h));

    // 100 ms an hour takes far longer than the 4 h bound to drift 30 s.
    UpdateSettings adaptive;
    adaptive.ConstUpdate = false;
    EXPECT_EQ(computeUpdateInterval(adaptive, rig.context.driftStatistics,
                                    utcSeconds(rig.clock.nowUtc())),
              adaptive.MaxInterval * 3600u);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneScenario,
                         ::testing::Values("America/New_York", "Australia/Sydney"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "NewYork" : "Sydney");
                         });

} // namespace
} // namespace quorvex
