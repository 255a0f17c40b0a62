#pragma once
// A server test run by a query of the window's own engine. It either watches a
// query its caller owns, or owns the query, so that destroying the test stops
// a query that still runs (and reports it in the event log).

#include "app/server_test.h"

#include <memory>

namespace quorvex {
class TimeQuery;
}

namespace quorvex::ui {

class QueryServerTest : public ServerTest {
public:
    explicit QueryServerTest(const TimeQuery& query);
    explicit QueryServerTest(std::unique_ptr<TimeQuery> query);
    ~QueryServerTest() override;

    bool finished() const override;
    bool handled() const override;
    QueryStatus status() const override;
    std::int32_t offsetSeconds() const override;
    std::uint16_t offsetMilliseconds() const override;
    std::vector<ServerTestStep> steps() const override;
    std::optional<QString> stepUnderWay() const override;

private:
    std::unique_ptr<TimeQuery> m_owned;
    const TimeQuery& m_query;
};

} // namespace quorvex::ui
